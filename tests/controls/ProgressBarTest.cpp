/*
 * Checks a progress bar's arithmetic and its drawing. The fixture creates a fresh bar for each
 * test; one test moves the position about and reads it back, the other compares the painted window
 * with pictures spelled out as rows of letters.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/controls/ProgressCtrl.h"
#include "platform/gdi/Colour.h"
#include "platform/window/WindowPicture.h"
#include "tests/support/Pictures.h"

namespace {

// Works only while a test is running, because current_test_info is null outside one.
std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

class ProgressBarTest : public ::testing::Test {
 protected:
  // A frame one pixel wide leaves 10 by 2 pixels inside, so ten units of range match ten columns.
  ProgressBarTest() { EXPECT_TRUE(bar.Create(WS_VISIBLE, RECT{0, 0, 12, 4}, nullptr, 0)); }
  CProgressCtrl bar;
};

TEST_F(ProgressBarTest, KeepsItsPositionInsideTheRange) {
  int lower = -1;
  int upper = -1;
  bar.GetRange(lower, upper);
  EXPECT_EQ(0, lower);
  EXPECT_EQ(100, upper);
  // The setters return the old value: 0 here, while 150 is held to 100.
  EXPECT_EQ(0, bar.SetPos(150));
  EXPECT_EQ(100, bar.GetPos());
  EXPECT_EQ(100, bar.OffsetPos(-130));
  EXPECT_EQ(0, bar.GetPos());
  bar.SetRange32(10, 20);
  EXPECT_EQ(10, bar.GetPos()) << "the new range holds the position";
  EXPECT_EQ(10, bar.SetStep(4));
  bar.SetPos(19);
  EXPECT_EQ(19, bar.StepIt());
  // 19 + 4 = 23 passes 20 by 3, and 10 + 3 = 13.
  EXPECT_EQ(13, bar.GetPos()) << "a step past the top starts again from the bottom";
  bar.SetRange32(INT_MIN, INT_MAX);
  bar.SetPos(INT_MAX);
  // The sum does not fit in an int, so it must be limited without overflowing.
  EXPECT_EQ(INT_MAX, bar.OffsetPos(INT_MAX));
  EXPECT_EQ(INT_MAX, bar.GetPos());
}

TEST_F(ProgressBarTest, DrawsTheDonePartInsideItsFrame) {
  bar.SetRange(0, 10);
  bar.SetPos(5);
  const COLORREF f = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF b = GetSysColor(COLOR_BTNFACE);
  const auto expected = testsupport::pictureFromRows({"ffffffffffff", "fhhhhhbbbbbf", "fhhhhhbbbbbf", "ffffffffffff"},
                                                     {{'f', f}, {'h', h}, {'b', b}});
  EXPECT_TRUE(testsupport::samePicture(platform::windowPicture(bar.m_hWnd).value(), expected, testName()));

  bar.SetBarColor(RGB(0, 128, 0));
  bar.SetRange32(5, 5);  // an empty range draws no bar
  const auto empty = testsupport::pictureFromRows({"ffffffffffff", "fbbbbbbbbbbf", "fbbbbbbbbbbf", "ffffffffffff"},
                                                  {{'f', f}, {'b', b}});
  EXPECT_TRUE(testsupport::samePicture(platform::windowPicture(bar.m_hWnd).value(), empty, testName() + "-empty"));
}

}  // namespace
