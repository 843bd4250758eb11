// Digests of files while they are written, on the digests' own thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/BackgroundDigests.h"
#include "tests/signing/SigningTesting.h"

namespace testsupport {
namespace {

using brisvane::BackgroundDigests;

class Digests : public ::testing::Test {
 protected:
  Digests() : folder_(makeTempFolder("brisvane-digests")) {}
  ~Digests() override { removeTree(folder_); }

  // A new write-only file, as a site's received file is opened.
  platform::UniqueFd create(const std::string& name) {
    return platform::UniqueFd(::open((folder_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  }
  static void put(const platform::UniqueFd& file, BackgroundDigests& digests, BackgroundDigests::Id id,
                  const std::string& bytes) {
    ASSERT_EQ(::write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    digests.written(id, bytes.size());
  }
  static std::string hex(const brisvane::FileDigest& digest) {
    return brisvane::toHex(digest.sha256.data(), digest.sha256.size());
  }

  std::string folder_;
};

TEST_F(Digests, DigestFilesWrittenInPiecesAsAWhole) {
  BackgroundDigests digests;
  std::vector<std::string> contents;
  std::vector<BackgroundDigests::Id> ids;
  std::vector<platform::UniqueFd> files;
  for (int i = 0; i < 3; ++i) {
    files.push_back(create("f" + std::to_string(i)));
    ASSERT_TRUE(files.back());
    const auto id = digests.open(files.back().get());
    ASSERT_TRUE(id.has_value());
    ids.push_back(*id);
    contents.emplace_back();
  }
  // Interleaved, with pieces larger than the thread reads at a time.
  for (int piece = 0; piece < 5; ++piece) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string bytes(piece * 700'000 + 1, static_cast<char>('a' + piece + static_cast<int>(i)));
      put(files[i], digests, ids[i], bytes);
      contents[i] += bytes;
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) digests.close(ids[i]);
  for (std::size_t i = files.size(); i-- > 0;) {
    const auto digest = digests.result(ids[i]);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->size, contents[i].size());
    EXPECT_EQ(hex(*digest), sha256Hex(contents[i]));
  }
}

TEST_F(Digests, AnEmptyFileHasTheEmptyDigest) {
  BackgroundDigests digests;
  const auto file = create("empty");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  digests.close(*id);
  const auto digest = digests.result(*id);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest->size, 0u);
  EXPECT_EQ(hex(*digest), sha256Hex(""));
}

TEST_F(Digests, AFileThatShrankHasNoDigest) {
  BackgroundDigests digests;
  const auto file = create("shrinking");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(::ftruncate(file.get(), 0), 0);
  // Said to be written, but not there to read back.
  digests.written(*id, 4096);
  digests.close(*id);
  EXPECT_FALSE(digests.result(*id).has_value());
}

TEST_F(Digests, UnclosedOrUnknownFilesHaveNoResult) {
  BackgroundDigests digests;
  const auto file = create("open");
  const auto id = digests.open(file.get());
  ASSERT_TRUE(id.has_value());
  put(file, digests, *id, "bytes");
  EXPECT_FALSE(digests.result(*id).has_value());
  EXPECT_FALSE(digests.result(*id + 100).has_value());
  digests.drop(*id);
  digests.close(*id);
  EXPECT_FALSE(digests.result(*id).has_value());
}

TEST_F(Digests, ManyMoreFilesThanMayBePendingAllFinish) {
  BackgroundDigests digests;
  std::vector<BackgroundDigests::Id> ids;
  for (int i = 0; i < 200; ++i) {
    const auto file = create("many" + std::to_string(i));
    const auto id = digests.open(file.get());
    ASSERT_TRUE(id.has_value());
    put(file, digests, *id, std::to_string(i));
    digests.close(*id);
    ids.push_back(*id);
  }
  for (int i = 0; i < 200; ++i) {
    const auto digest = digests.result(ids[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(hex(*digest), sha256Hex(std::to_string(i)));
  }
}

std::size_t openDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(Digests, GoesWhileAFileIsStillBeingDigestedAndLetsGoOfIt) {
  const auto file = create("big");
  const std::size_t before = openDescriptors();
  auto digests = std::make_unique<BackgroundDigests>();
  const auto id = digests->open(file.get());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(openDescriptors(), before + 1);
  put(file, *digests, *id, std::string(8 << 20, 'z'));
  digests.reset();  // joins its thread, whatever it was doing
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace testsupport
