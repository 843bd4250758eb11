// The console's progress controls as a person sees them: `brisvane console push
// --progress-picture` saves the picture of the file's bar above the whole push's
// when each file is complete, and again when the push ends, whichever way.

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PacketWire.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

class ProgressPicture : public ConsoleTest {
 protected:
  ProgressPicture() : folder_(makeTempFolder("progress-picture")), consoleRoot_(makeTempFolder("console-root")) {}
  ~ProgressPicture() override {
    removeTree(folder_);
    removeTree(consoleRoot_);
  }

  [[nodiscard]] ProgramResult push(unsigned port, const std::string& picture) const {
    ProgramRun run;
    run.argv = {brisvaneBinary(), "console", "push", "--site", "127.0.0.1:" + std::to_string(port), "--package",
                sourcePath("examples/package"), "--yes", "--progress-picture", picture};
    run.environment = {{"BRISVANE_ROOT", consoleRoot_}};
    run.timeoutMs = 60000;
    return runProgram(run);
  }

  SiteMachine machine_;
  std::string folder_;
  std::string consoleRoot_;
};

constexpr int kBarWidth = 240;
constexpr int kBarHeight = 20;

// A finished bar at the top of the picture: the whole bar in the highlight colour and
// its text centred over it in the window colour.
void drawFinishedBar(platform::Surface& picture, int top, const std::string& text) {
  picture.fill(RECT{0, top, kBarWidth, top + kBarHeight}, GetSysColor(COLOR_HIGHLIGHT));
  const int x = (kBarWidth - platform::font::textWidth(text.c_str())) / 2;
  const int y = top + (kBarHeight - platform::font::kCellHeight) / 2;
  platform::font::forEachPixel(text.c_str(), x, y, [&](int px, int py) { picture.set(px, py, GetSysColor(COLOR_WINDOW)); });
}

// How far a bar is filled: the highlighted pixels of its top row, which no text reaches.
int filledWidth(const platform::Surface& picture, int top) {
  int filled = 0;
  while (filled < picture.width() && picture.at(filled, top) == GetSysColor(COLOR_HIGHLIGHT)) ++filled;
  return filled;
}

TEST_F(ProgressPicture, ThePushSavesTheFileAndThePackageFullWithAHundredPercent) {
  ASSERT_TRUE(machine_.installProduct());
  auto site = machine_.startSite();
  ASSERT_NE(site, nullptr);
  const std::string picture = folder_ + "/progress.png";
  const auto result = push(site->port(), picture);
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  EXPECT_NE(std::string::npos, result.out.find("console: progress picture: " + picture)) << result.out;
  const auto saved = readPngFile(picture);
  ASSERT_TRUE(saved.has_value());
  platform::Surface expected(kBarWidth, 2 * kBarHeight);
  drawFinishedBar(expected, 0, "100%");
  drawFinishedBar(expected, kBarHeight, "package 100%");
  EXPECT_TRUE(samePicture(*saved, expected, "console-progress"));
  EXPECT_EQ(site->stop(), 0);
}

// A site that takes the first megabyte of the package and then goes: the picture
// kept is the push where it broke off, the file's bar and the package's part filled.
TEST_F(ProgressPicture, APushThatBreaksOffKeepsThePictureOfWhereItStopped) {
  PackageFolder package;
  package.addFile("aaa-big.dat", std::string(32 << 20, 'x'));
  const HandPlayedSite site([](PlainSocket& console) {
    if (!HandPlayedSite::readVersionRequest(console)) return;
    HandPlayedSite::sendVersion(console, "1.0.0.0001");
    if (headerOf(console.receiveExactly(12)).type != 200) return;
    console.sendAll(headerBytes(201));
    (void)console.receiveExactly(1 << 20);
  });
  const std::string picture = folder_ + "/progress.png";
  ProgramRun run;
  run.argv = {brisvaneBinary(), "console", "push", "--site", site.address(), "--package", package.path(), "--yes",
              "--progress-picture", picture, "--retry-for", "0"};
  run.environment = {{"BRISVANE_ROOT", consoleRoot_}};
  run.timeoutMs = 60000;
  const auto result = runProgram(run);
  ASSERT_EQ(7, result.exitCode) << result.out << result.err;
  EXPECT_NE(std::string::npos, result.out.find("console: progress picture: " + picture)) << result.out;
  const auto saved = readPngFile(picture);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->height(), 2 * kBarHeight);
  const int file = filledWidth(*saved, 0);
  const int all = filledWidth(*saved, kBarHeight);
  EXPECT_GT(all, 0) << "at least the megabyte the site took";
  EXPECT_LT(file, kBarWidth);
  EXPECT_GE(file, all) << "the big file is the package's first";
}

// Ctrl-C while a file is under way: the picture kept is the push where it was broken off.
TEST_F(ProgressPicture, AnInterruptedPushKeepsThePictureOfWhereItStopped) {
  PackageFolder package;
  package.addFile("aaa-big.dat", std::string(32 << 20, 'x'));
  StalledSite site;
  const std::string picture = folder_ + "/progress.png";
  ChildProgram console({.argv = {brisvaneBinary(), "console", "push", "--site", site.address(), "--package",
                                 package.path(), "--yes", "--progress-picture", picture},
                        .environment = {{"BRISVANE_ROOT", consoleRoot_}}});
  ASSERT_TRUE(console.started());
  site.answerUntilTheTransfer();
  ASSERT_TRUE(console.waitForLine("console: sending aaa-big.dat")) << console.output();
  ASSERT_EQ(::kill(console.pid(), SIGINT), 0);
  EXPECT_EQ(console.waitForExit(), 130) << console.output();
  EXPECT_NE(console.output().find("console: progress picture: " + picture), std::string::npos) << console.output();
  EXPECT_NE(console.output().find("interrupted while sending aaa-big.dat"), std::string::npos) << console.output();
  const auto saved = readPngFile(picture);
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->height(), 2 * kBarHeight);
  EXPECT_LT(filledWidth(*saved, 0), kBarWidth) << "the file was not sent whole";
  EXPECT_LT(filledWidth(*saved, kBarHeight), kBarWidth);
}

TEST_F(ProgressPicture, AFolderThatIsNotThereStopsThePushBeforeItStarts) {
  const auto result = push(1, folder_ + "/missing/progress.png");
  EXPECT_NE(0, result.exitCode);
  EXPECT_NE(std::string::npos, result.err.find("no folder " + folder_ + "/missing")) << result.err;
  EXPECT_EQ(std::string::npos, result.out.find("connecting")) << result.out;
}

}  // namespace
}  // namespace testsupport
