#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "platform/window/PaintDC.h"
#include "platform/window/WindowPicture.h"
#include "tests/support/Pictures.h"
#include "tests/support/RowName.h"
#include "ui/TextProgressCtrl.h"

namespace {

using testsupport::PrintTo;

constexpr COLORREF kFore = RGB(200, 0, 0);
constexpr COLORREF kBack = RGB(0, 160, 0);
constexpr COLORREF kTextFore = RGB(0, 0, 220);
constexpr COLORREF kTextBack = RGB(250, 250, 0);
constexpr COLORREF kBlank = RGB(255, 255, 255);  // a window no one has painted
constexpr int kHeight = 14;

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// The control with its members in reach, counting its paints.
class ProbedProgress : public CTextProgressCtrl {
 public:
  int paints = 0;
  [[nodiscard]] int Position() const { return position; }
  [[nodiscard]] int LastBarWidth() const { return lastBarWidth; }

  bool create(int width, bool customColours = true) {
    if (customColours) {
      SetForeColour(kFore);
      SetBkColour(kBack);
      SetTextForeColour(kTextFore);
      SetTextBkColour(kTextBack);
    }
    return Create(WS_VISIBLE, RECT{0, 0, width, kHeight}, nullptr, 0) != 0;
  }
  [[nodiscard]] platform::Surface picture() const { return platform::windowPicture(m_hWnd).value(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    paints += message == WM_PAINT ? 1 : 0;
    return CTextProgressCtrl::WindowProc(message, wParam, lParam);
  }
};

// What the control should show: the filled part, the rest, and the text centred over
// both, its pixels in the text colour of the part they lie over.
platform::Surface expectedPicture(const CTextProgressCtrl& control, int width, int filled, const std::string& text) {
  platform::Surface picture(width, kHeight, control.GetBkColour());
  picture.fill(RECT{0, 0, filled, kHeight}, control.GetForeColour());
  if (!text.empty()) {
    const int x = (width - platform::font::textWidth(text)) / 2;
    const int y = (kHeight - platform::font::kCellHeight) / 2;
    platform::font::forEachPixel(text, x, y, [&](int px, int py) {
      picture.set(px, py, px < filled ? control.GetTextBkColour() : control.GetTextForeColour());
    });
  }
  return picture;
}

struct PictureCase {
  const char* name;
  int width;
  int lower;
  int upper;
  int position;
  const char* windowText;  // null: none set
  int showText;
  int filled;              // expected width of the filled part
  const char* shown;       // expected text; empty: none
};

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, ShowTheBarAndTheTextInTheirColours) {
  const auto& c = GetParam();
  ProbedProgress control;
  ASSERT_TRUE(control.create(c.width));
  control.SetRange(c.lower, c.upper);
  if (c.windowText != nullptr) {
    control.SetWindowText(c.windowText);
  }
  control.SetShowText(c.showText);
  control.SetPos(c.position);
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, c.width, c.filled, c.shown), c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Pictures,
    ::testing::Values(
        PictureCase{"HalfOf201Pixels", 201, 0, 100, 50, nullptr, 1, 100, "50%"},
        PictureCase{"Position999Of1000", 60, 0, 1000, 999, nullptr, 1, 59, "99%"},
        PictureCase{"WindowTextReplacesThePercentage", 90, 0, 100, 30, "Sending", 1, 27, "Sending"},
        PictureCase{"NoTextOnlyTheRectangles", 40, 0, 100, 75, "Sending", 0, 30, ""},
        PictureCase{"NegativeRange", 50, -200, -100, -150, nullptr, 1, 25, "50%"},
        // Outside the range the bar stops at the edges; the text says where it is.
        PictureCase{"PastTheTop", 60, 0, 100, 130, nullptr, 1, 60, "130%"},
        PictureCase{"BelowTheBottom", 60, 0, 100, -20, nullptr, 1, 0, "-20%"},
        PictureCase{"FarPastTheTop", 60, 0, 1, INT_MAX, nullptr, 1, 60, "214748364700%"},
        PictureCase{"WholeIntRange", 60, INT_MIN, INT_MAX, INT_MIN, nullptr, 1, 0, "0%"}),
    testsupport::RowName{});

TEST(TextProgress, DefaultsAreAllBackgroundWithZeroPercentCentred) {
  ProbedProgress control;
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), control.GetForeColour());
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), control.GetBkColour());
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), control.GetTextForeColour());
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), control.GetTextBkColour());
  ASSERT_TRUE(control.create(64, false));
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 64, 0, "0%"), testName()));
}

TEST(TextProgress, AnEmptyOrReversedRangeDrawsNothing) {
  for (const auto& range : {std::pair{5, 5}, std::pair{100, 0}}) {
    ProbedProgress control;
    ASSERT_TRUE(control.create(30));
    control.SetRange(range.first, range.second);
    EXPECT_EQ(0, control.SetPos(3));
    EXPECT_EQ(3, control.Position());
    EXPECT_TRUE(testsupport::samePicture(control.picture(), platform::Surface(30, kHeight, kBlank), testName()));
    RECT pending{};
    EXPECT_FALSE(GetUpdateRect(control.m_hWnd, &pending, FALSE)) << "the paint cycle ended all the same";
  }
}

TEST(TextProgress, StepItPastTheTopKeepsGrowing) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(60));
  EXPECT_EQ(1, control.SetStep(10));
  control.SetPos(100);
  EXPECT_EQ(100, control.StepIt());
  EXPECT_EQ(110, control.Position());
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 60, 60, "110%"), testName()));
  EXPECT_EQ(110, control.OffsetPos(-60));
  EXPECT_EQ(50, control.Position());
}

TEST(TextProgress, ASetPosThatMovesTheBarLessThanAPixelDoesNotRepaint) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(50));
  control.SetPos(2);  // 1 pixel
  const int paints = control.paints;
  const auto shown = control.picture();
  EXPECT_EQ(2, control.SetPos(3));  // 1.5 pixels: still 1
  EXPECT_EQ(paints, control.paints);
  EXPECT_EQ(shown, control.picture()) << "the text lags behind the position";
  EXPECT_TRUE(testsupport::samePicture(shown, expectedPicture(control, 50, 1, "2%"), testName()));
  control.SetPos(4);
  EXPECT_EQ(paints + 1, control.paints);
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 50, 2, "4%"), testName() + "-moved"));
}

TEST(TextProgress, AResizeMakesTheNextSetPosRepaint) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(50));
  control.SetPos(50);
  control.MoveWindow(0, 0, 80, kHeight);
  EXPECT_EQ(-1, control.LastBarWidth());
  UpdateWindow(control.m_hWnd);
  const int paints = control.paints;
  control.SetPos(50);
  EXPECT_EQ(paints + 1, control.paints);
  EXPECT_EQ(40, control.LastBarWidth());
}

struct PartCase {
  const char* name;
  RECT part;
};

class PartialRepaint : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartialRepaint, LeavesTheSamePixelsAsAFullOne) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(201));
  control.SetPos(50);
  const auto full = control.picture();
  ASSERT_TRUE(testsupport::samePicture(full, expectedPicture(control, 201, 100, "50%"), "full"));
  {
    CClientDC spoil(&control);
    spoil.FillSolidRect(0, 0, 201, kHeight, RGB(255, 0, 255));
  }
  control.InvalidateRect(&GetParam().part);
  control.UpdateWindow();
  auto expected = platform::Surface(201, kHeight, RGB(255, 0, 255));
  const RECT& p = GetParam().part;
  for (int y = p.top; y < p.bottom; ++y) {
    for (int x = p.left; x < p.right; ++x) {
      expected.set(x, y, full.at(x, y));
    }
  }
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expected, GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Parts, PartialRepaint,
                         ::testing::Values(PartCase{"AcrossTheBarsEdge", {93, 3, 108, 11}},
                                           PartCase{"TheTextsRightHalf", {100, 0, 201, kHeight}},
                                           PartCase{"OneColumnOfTheFilledPart", {97, 0, 98, kHeight}}),
                         testsupport::RowName{});

TEST(TextProgress, AWindowTextShowsUntilItIsSetEmpty) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(90));
  control.SetPos(40);
  control.SetWindowText("Sending");
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 90, 36, "Sending"), testName()));
  char stored[16] = {};
  DefWindowProcA(control.m_hWnd, WM_GETTEXT, sizeof stored, reinterpret_cast<LPARAM>(stored));
  EXPECT_STREQ("Sending", stored) << "the window keeps its text as usual";
  control.SetWindowText("");
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 90, 36, "40%"), testName() + "-empty"));
  control.SetWindowText("Again");
  control.SendMessage(WM_SETTEXT, 0, 0);  // no text at all
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 90, 36, "40%"), testName() + "-null"));
}

TEST(TextProgress, GetTextIsCutToTheBufferAndEndsWithAZero) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(40));
  control.SetWindowText("Sending");
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(3, control.SendMessage(WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)));
  EXPECT_STREQ("Sen", buffer);
  EXPECT_EQ('x', buffer[4]) << "nothing written past the buffer";
  EXPECT_EQ(0, control.SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)));
  EXPECT_EQ('S', buffer[0]);
  EXPECT_EQ(7, control.GetWindowText(buffer, sizeof buffer));
  EXPECT_STREQ("Sending", buffer);
}

TEST(TextProgress, WithoutAWindowAnswersMinusOneAndChangesNothing) {
  ProbedProgress control;
  EXPECT_EQ(-1, control.SetPos(5));
  EXPECT_EQ(-1, control.StepIt());
  EXPECT_EQ(-1, control.OffsetPos(7));
  EXPECT_EQ(0, control.Position());
  control.SetShowText(0);  // stored, nothing to repaint
  ASSERT_TRUE(control.create(40));
  EXPECT_EQ(0, control.SetPos(100));
  EXPECT_TRUE(testsupport::samePicture(control.picture(), expectedPicture(control, 40, 40, ""), testName()));
}

TEST(TextProgress, ShowTextRepaintsOnlyWhenItChanges) {
  ProbedProgress control;
  ASSERT_TRUE(control.create(40));
  control.SetPos(10);
  const int paints = control.paints;
  control.SetShowText(1);
  control.UpdateWindow();
  EXPECT_EQ(paints, control.paints);
  control.SetShowText(0);
  control.UpdateWindow();
  EXPECT_EQ(paints + 1, control.paints);
}

TEST(TextProgress, TheMessageMapHandlesItsFiveMessagesInOrder) {
  const MessageMap* map = CTextProgressCtrl::GetThisMessageMap();
  std::vector<UINT> messages;
  for (const auto& entry : map->entries) {
    messages.push_back(entry.message);
  }
  EXPECT_EQ((std::vector<UINT>{WM_ERASEBKGND, WM_PAINT, WM_SIZE, WM_SETTEXT, WM_GETTEXT}), messages);
  EXPECT_EQ(&CProgressCtrl::GetThisMessageMap, map->base);
}

TEST(TextProgress, AChildControlDrawsItselfIntoItsDialog) {
  CWnd dialog;
  ASSERT_TRUE(dialog.CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), "host",
                              WS_VISIBLE, 0, 0, 80, 30, nullptr, nullptr));
  ProbedProgress control;
  control.SetForeColour(kFore);
  control.SetBkColour(kBack);
  control.SetTextForeColour(kTextFore);
  control.SetTextBkColour(kTextBack);
  ASSERT_TRUE(control.Create(WS_VISIBLE, RECT{10, 8, 70, 8 + kHeight}, &dialog, 1001));
  control.SetPos(25);
  const auto whole = platform::windowPicture(dialog.m_hWnd).value();
  EXPECT_TRUE(testsupport::samePicture(whole.crop(RECT{10, 8, 70, 8 + kHeight}), expectedPicture(control, 60, 15, "25%"),
                                       testName()));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), whole.at(5, 5));
}

}  // namespace
