#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Colour.h"
#include "platform/gdi/Png.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempRoot.h"

namespace {

class PngTest : public ::testing::Test {
 protected:
  PngTest() : folder_(testsupport::makeTempFolder("png")) {}
  ~PngTest() override { testsupport::removeTree(folder_); }
  [[nodiscard]] std::string path(const char* name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
};

platform::Surface gradient() {
  platform::Surface picture(7, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      picture.set(x, y, RGB(static_cast<BYTE>(x * 40), static_cast<BYTE>(y * 100), static_cast<BYTE>(255 - x * 30)));
    }
  }
  return picture;
}

TEST_F(PngTest, ReadsBackWithTheSamePixels) {
  const auto picture = gradient();
  std::string error;
  ASSERT_TRUE(platform::savePng(picture, path("p.png"), &error)) << error;
  const auto read = testsupport::readPngFile(path("p.png"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(picture, *read);
  struct stat st{};
  ASSERT_EQ(0, ::stat(path("p.png").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0022) << "nobody else may write it";
}

TEST_F(PngTest, ReplacesALinkInsteadOfWritingThroughIt) {
  { std::ofstream(path("target")) << "keep"; }
  ASSERT_EQ(0, ::symlink(path("target").c_str(), path("link.png").c_str()));
  ASSERT_TRUE(platform::savePng(gradient(), path("link.png")));
  std::ifstream target(path("target"));
  std::string kept;
  target >> kept;
  EXPECT_EQ("keep", kept);
  struct stat st{};
  ASSERT_EQ(0, ::lstat(path("link.png").c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(PngTest, FailsClearlyAndLeavesNothingBehind) {
  std::string error;
  EXPECT_FALSE(platform::savePng(gradient(), path("missing/p.png"), &error));
  EXPECT_NE(std::string::npos, error.find("missing")) << error;
  EXPECT_FALSE(platform::savePng(platform::Surface(0, 4), path("empty.png"), &error));
  EXPECT_EQ("the picture is empty", error);
  EXPECT_NE(0, ::access(path("empty.png").c_str(), F_OK));
}

}  // namespace
