// A site on a machine whose file system works against it: a umask that would make
// everything writable by all, and symbolic links planted where the site writes and
// deletes (its download and backup folders, and files inside them).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The process's umask for as long as it lives; children started meanwhile inherit it.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;
  ~UmaskScope() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The example package's files by the bare names a console sends them under.
std::vector<std::pair<std::string, std::string>> examplePackageFiles() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& [path, content] : readTree(sourcePath("examples/package"))) {
    files.emplace_back(fs::path(path).filename().string(), content);
  }
  return files;
}

// A site machine with the product installed and its site running, made under umask
// 000 as an unlucky operator's shell would have it; a folder outside the machine
// stands for what a planted link points to.
class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const UmaskScope open(0);
    machine_ = std::make_unique<SiteMachine>();
    ASSERT_TRUE(machine_->installProduct());
    site_ = machine_->startSite();
    ASSERT_NE(site_, nullptr);
    elsewhere_ = machine_->root() + "/work/elsewhere";
    fs::create_directories(elsewhere_);
    writeHostFile(elsewhere_ + "/keep.txt", "not the site's");
  }
  void TearDown() override {
    if (site_) {
      EXPECT_EQ(site_->stop(), 0) << site_->output();
    }
  }

  std::unique_ptr<WirePeer> accepted() {
    auto peer = std::make_unique<WirePeer>(site_->port());
    EXPECT_TRUE(site_->waitForLine("site: console 127.0.0.1 accepted")) << site_->output();
    return peer;
  }

  // Opens the package session that a setup request needs, and takes the site's answer.
  static void beginPackage(const WirePeer& peer) {
    peer.send(200);
    ASSERT_TRUE(peer.receive().has_value());
  }

  // Sends a file and expects the site's acknowledgement of it.
  static void deliver(const WirePeer& peer, const std::string& name, const std::string& content) {
    peer.sendFile(name, content);
    const auto ack = peer.receive();
    ASSERT_TRUE(ack.has_value());
    EXPECT_EQ(ack->type, 103);
    EXPECT_EQ(ack->property("SUCCESS"), name);
  }

  // Asks for the install and reads the state packets up to the last one.
  static std::vector<int> install(const WirePeer& peer) {
    peer.send(106);
    std::vector<int> states;
    while (const auto state = peer.receive()) {
      states.push_back(state->type);
      if (state->type == 205 || state->type == 207 || state->type == 210 || state->type == 213 ||
          state->type == 214) {
        break;
      }
    }
    return states;
  }

  // Whatever was planted outside is as it was: nothing written or deleted through a link.
  void expectElsewhereUntouched() const {
    EXPECT_EQ(readTree(elsewhere_), (FileTree{{"keep.txt", "not the site's"}}));
  }

  std::unique_ptr<SiteMachine> machine_;
  std::unique_ptr<SiteProcess> site_;
  std::string elsewhere_;
};

bool writableByOthers(const std::string& path) { return (hostMode(path) & 022) != 0; }

TEST_F(HostileFiles, UnderUmask000NothingTheSiteMakesIsWritableByOthers) {
  auto peer = accepted();
  beginPackage(*peer);
  for (const auto& [name, content] : examplePackageFiles()) deliver(*peer, name, content);

  const std::string download = machine_->downloadFolder();
  for (const std::string& path : {machine_->root() + "/drives", machine_->driveC(), download,
                                  download + "/setup.exe", download + "/readme.txt"}) {
    EXPECT_FALSE(writableByOthers(path)) << path << " has mode " << std::oct << hostMode(path);
  }
  EXPECT_NE(hostMode(download + "/setup.exe") & 0100, 0) << "the received setup must still run";

  peer->send(202);
  ASSERT_TRUE(peer->receive().has_value());
  EXPECT_EQ(install(*peer).back(), 214) << site_->output();
  for (const auto& entry : fs::recursive_directory_iterator(machine_->backupFolder())) {
    EXPECT_FALSE(writableByOthers(entry.path().string())) << entry.path() << " has mode " << std::oct
                                                          << hostMode(entry.path().string());
  }
  EXPECT_FALSE(writableByOthers(machine_->backupFolder()));
}

TEST_F(HostileFiles, ALinkPlantedAsTheDownloadFolderIsNeitherWrittenNorDeletedThrough) {
  fs::create_directory_symlink(elsewhere_, machine_->downloadFolder());
  auto peer = accepted();
  deliver(*peer, "a.txt", "received");

  expectElsewhereUntouched();
  EXPECT_FALSE(fs::is_symlink(machine_->downloadFolder()));
  EXPECT_EQ(readHostFile(machine_->downloadFolder() + "/a.txt"), "received");

  // Planted again before the install, which ends by deleting the download folder.
  removeTree(machine_->downloadFolder());
  fs::create_directory_symlink(elsewhere_, machine_->downloadFolder());
  EXPECT_FALSE(install(*peer).empty());
  // The download folder goes after the last report: once the site has seen the
  // console go, it is gone.
  peer.reset();
  EXPECT_TRUE(site_->waitForLine("site: connection closed"));
  expectElsewhereUntouched();
  EXPECT_FALSE(hostExists(machine_->downloadFolder()));
}

TEST_F(HostileFiles, ALinkPlantedAsAFileInTheDownloadFolderIsReplacedNotWrittenThrough) {
  fs::create_directories(machine_->downloadFolder());
  fs::create_symlink(elsewhere_ + "/keep.txt", machine_->downloadFolder() + "/setup.exe");
  auto peer = accepted();
  deliver(*peer, "setup.exe", "#!/bin/sh\n");

  expectElsewhereUntouched();
  EXPECT_FALSE(fs::is_symlink(machine_->downloadFolder() + "/setup.exe"));
  EXPECT_EQ(readHostFile(machine_->downloadFolder() + "/setup.exe"), "#!/bin/sh\n");
}

TEST_F(HostileFiles, ADownloadFolderMovedAwayWhileItsFilesArriveIsNotInstalled) {
  auto peer = accepted();
  beginPackage(*peer);
  const auto files = examplePackageFiles();
  deliver(*peer, files.front().first, files.front().second);
  // The site holds the folder it made; one moved away and linked back in its place
  // is not where the next files went as far as an install could tell.
  const std::string moved = machine_->root() + "/work/moved";
  fs::rename(machine_->downloadFolder(), moved);
  fs::create_directory_symlink(moved, machine_->downloadFolder());
  for (std::size_t i = 1; i < files.size(); ++i) deliver(*peer, files[i].first, files[i].second);
  peer->send(202);
  ASSERT_TRUE(peer->receive().has_value());

  EXPECT_EQ(install(*peer).back(), 213) << site_->output();
  EXPECT_TRUE(site_->waitForLine("site: setup request refused: C:\\TmpDown\\ did not arrive whole")) << site_->output();
  EXPECT_FALSE(hostExists(machine_->backupFolder() + "/history.dat")) << "nothing was installed";
}

TEST_F(HostileFiles, ALinkPlantedAsTheBackupFolderIsNeitherWrittenNorDeletedThrough) {
  fs::create_directory_symlink(elsewhere_, machine_->backupFolder());
  auto peer = accepted();
  beginPackage(*peer);
  for (const auto& [name, content] : examplePackageFiles()) deliver(*peer, name, content);
  peer->send(202);
  ASSERT_TRUE(peer->receive().has_value());

  EXPECT_EQ(install(*peer).back(), 214) << site_->output();
  expectElsewhereUntouched();
  EXPECT_FALSE(fs::is_symlink(machine_->backupFolder()));
  EXPECT_TRUE(hostExists(machine_->backupFolder() + "/history.dat"));
}

}  // namespace
}  // namespace testsupport
