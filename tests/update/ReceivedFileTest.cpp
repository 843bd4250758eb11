// A package file received into the download folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "platform/fs/HeldFolder.h"
#include "signing/PackageReceipt.h"
#include "tests/support/TempRoot.h"
#include "update/ReceivedFile.h"

namespace {

using brisvane::ReceivedFile;

// A file packet's info block: FILENAME = name, with its terminating zero.
class FilePacket {
 public:
  explicit FilePacket(const std::string& name) : info_("FILENAME \"" + name + "\"") {
    info_.push_back('\0');
    packet_.type = 102;
    packet_.info = info_.data();
    packet_.infoLength = static_cast<int>(info_.size());
  }
  [[nodiscard]] const Network_Packet& packet() const { return packet_; }

 private:
  std::string info_;
  Network_Packet packet_{};
};

class ReceivedFileTest : public testsupport::MachineRootTest {
 protected:
  [[nodiscard]] std::string download() const { return root().drive() + "/TmpDown"; }
  [[nodiscard]] static std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  long receive(const std::string& name, const std::string& content, brisvane::PackageReceipt* receipt = nullptr) {
    ReceivedFile file(folder_, receipt);
    file.open(FilePacket(name).packet());
    file.write(content.data(), static_cast<int>(content.size()));
    return file.finish();
  }
  std::optional<platform::HeldFolder> folder_;  // held across the files, as in a session
};

TEST_F(ReceivedFileTest, MakesTheDownloadFolderWhenItIsMissingAgain) {
  ASSERT_EQ(receive("a.txt", "first"), brisvane::kOk);
  EXPECT_EQ(contentOf(download() + "/a.txt"), "first");
  ASSERT_EQ(receive("b.txt", "second"), brisvane::kOk) << "the folder is there: only the file is made";
  std::filesystem::remove_all(download());
  ASSERT_EQ(receive("c.txt", "third"), brisvane::kOk);
  EXPECT_EQ(contentOf(download() + "/c.txt"), "third");
}

TEST_F(ReceivedFileTest, ANameReceivedAgainInAnotherCaseReplacesTheSameFile) {
  brisvane::PackageReceipt receipt;
  ASSERT_EQ(receive("Setup.exe", "a longer first setup", &receipt), brisvane::kOk);
  ASSERT_EQ(receive("SETUP.EXE", "second", &receipt), brisvane::kOk);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(download())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"Setup.exe"});
  EXPECT_EQ(contentOf(download() + "/Setup.exe"), "second");
}

TEST_F(ReceivedFileTest, AFileWhereTheFolderShouldBeGives116) {
  std::filesystem::create_directories(root().drive());
  std::ofstream(download()) << "not a folder";
  EXPECT_EQ(receive("a.txt", "x"), brisvane::kFileNotCopied);
  EXPECT_EQ(contentOf(download()), "not a folder");
}

TEST_F(ReceivedFileTest, BytesMovedInThroughTheDescriptorAreTheFilesAndAFailureIs149) {
  ReceivedFile file(folder_);
  file.open(FilePacket("moved.bin").packet());
  ASSERT_GE(file.descriptor(), 0);
  ASSERT_EQ(::write(file.descriptor(), "spliced", 7), 7);
  EXPECT_TRUE(file.moved(7, 0));
  EXPECT_EQ(contentOf(download() + "/moved.bin"), "spliced");
  EXPECT_FALSE(file.moved(3, ENOSPC)) << "a failed move stops the file";
  EXPECT_EQ(file.descriptor(), -1);
  EXPECT_EQ(file.finish(), brisvane::kWriteFailed);
}

}  // namespace
