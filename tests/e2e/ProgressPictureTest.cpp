// The console's progress control as a person sees it: `brisvane console push
// --progress-picture` saves the control's picture when each file is complete.

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "tests/e2e/ConsoleTest.h"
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

// A finished file: the whole bar in the highlight colour and "100%" centred over it
// in the window colour.
platform::Surface finishedControl(int width, int height) {
  platform::Surface expected(width, height, GetSysColor(COLOR_HIGHLIGHT));
  const int x = (width - platform::font::textWidth("100%")) / 2;
  const int y = (height - platform::font::kCellHeight) / 2;
  platform::font::forEachPixel("100%", x, y, [&](int px, int py) { expected.set(px, py, GetSysColor(COLOR_WINDOW)); });
  return expected;
}

TEST_F(ProgressPicture, ThePushSavesTheFullBarWithAHundredPercent) {
  ASSERT_TRUE(machine_.installProduct());
  auto site = machine_.startSite();
  ASSERT_NE(site, nullptr);
  const std::string picture = folder_ + "/progress.png";
  const auto result = push(site->port(), picture);
  ASSERT_EQ(0, result.exitCode) << result.out << result.err;
  EXPECT_NE(std::string::npos, result.out.find("console: progress picture: " + picture)) << result.out;
  const auto saved = readPngFile(picture);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(240, saved->width());
  EXPECT_TRUE(samePicture(*saved, finishedControl(saved->width(), saved->height()), "console-progress"));
  EXPECT_EQ(site->stop(), 0);
}

TEST_F(ProgressPicture, AFolderThatIsNotThereStopsThePushBeforeItStarts) {
  const auto result = push(1, folder_ + "/missing/progress.png");
  EXPECT_NE(0, result.exitCode);
  EXPECT_NE(std::string::npos, result.err.find("no folder " + folder_ + "/missing")) << result.err;
  EXPECT_EQ(std::string::npos, result.out.find("connecting")) << result.out;
}

}  // namespace
}  // namespace testsupport
