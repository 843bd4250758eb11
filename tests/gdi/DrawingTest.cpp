#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/DC.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/SurfaceContext.h"
#include "tests/gdi/GdiTesting.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/Pictures.h"
#include "tests/support/RowName.h"

using testsupport::kBlack;
using testsupport::kBlue;
using testsupport::kRed;
using testsupport::kWhite;
using testsupport::MemoryPicture;
using testsupport::pictureFromRows;
using testsupport::samePicture;

namespace {

using testsupport::PrintTo;

const std::map<char, COLORREF> kColours = {{'.', kWhite}, {'r', kRed}, {'b', kBlue}, {'k', kBlack}};

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A fill of a 6 x 4 picture under a window origin, a viewport origin and a clip
// region, each row naming what it shows.
struct FillCase {
  const char* name;
  POINT windowOrg;
  POINT viewportOrg;
  RECT clip;  // device coordinates; empty: no clip region
  RECT fill;  // logical coordinates
  std::vector<std::string> expected;
};

class FillTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTest, PaintsExactlyThePixelsItShould) {
  const auto& c = GetParam();
  MemoryPicture memory(6, 4);
  SetWindowOrgEx(memory.dc, c.windowOrg.x, c.windowOrg.y, nullptr);
  SetViewportOrgEx(memory.dc, c.viewportOrg.x, c.viewportOrg.y, nullptr);
  if (!platform::rectIsEmpty(c.clip)) {
    HRGN region = CreateRectRgnIndirect(&c.clip);
    ASSERT_EQ(SIMPLEREGION, SelectClipRgn(memory.dc, region));
    DeleteObject(region);  // the context keeps a copy
  }
  SetBkColor(memory.dc, kRed);
  ASSERT_TRUE(ExtTextOutA(memory.dc, 0, 0, ETO_OPAQUE, &c.fill, nullptr, 0, nullptr));
  EXPECT_TRUE(samePicture(memory.picture(), pictureFromRows(c.expected, kColours), c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Fills, FillTest,
    ::testing::Values(
        FillCase{"Plain", {0, 0}, {0, 0}, {}, {1, 1, 4, 3}, {"......", ".rrr..", ".rrr..", "......"}},
        FillCase{"CutAtThePictureEdges", {0, 0}, {0, 0}, {}, {-5, -5, 3, 2}, {"rrr...", "rrr...", "......", "......"}},
        FillCase{"CutByTheClipRegion", {0, 0}, {0, 0}, {2, 0, 6, 2}, {0, 0, 6, 4}, {"..rrrr", "..rrrr", "......", "......"}},
        FillCase{"WindowOriginMovesTheFill", {10, 20}, {0, 0}, {}, {11, 21, 13, 22}, {"......", ".rr...", "......", "......"}},
        FillCase{"ViewportOriginMovesTheFill", {0, 0}, {3, 1}, {}, {0, 0, 2, 2}, {"......", "...rr.", "...rr.", "......"}},
        // The clip region stays where it is on the device when an origin moves.
        FillCase{"OriginDoesNotMoveTheClip", {-2, 0}, {0, 0}, {0, 0, 3, 4}, {0, 0, 6, 1}, {"..r...", "......", "......", "......"}},
        FillCase{"ReversedRectangleFillsNothing", {0, 0}, {0, 0}, {}, {4, 3, 1, 1}, {"......", "......", "......", "......"}}),
    testsupport::RowName{});

TEST(ClipBox, IsTheBitmapOrTheClipInLogicalCoordinates) {
  MemoryPicture memory(8, 5);
  RECT box{};
  EXPECT_EQ(SIMPLEREGION, GetClipBox(memory.dc, &box));
  EXPECT_EQ((CRect{0, 0, 8, 5}), CRect(box));
  SetWindowOrgEx(memory.dc, 100, 50, nullptr);
  GetClipBox(memory.dc, &box);
  EXPECT_EQ((CRect{100, 50, 108, 55}), CRect(box));
  HRGN region = CreateRectRgn(2, 1, 20, 3);
  SelectClipRgn(memory.dc, region);
  GetClipBox(memory.dc, &box);
  EXPECT_EQ((CRect{102, 51, 108, 53}), CRect(box));
  HRGN outside = CreateRectRgn(30, 30, 40, 40);
  EXPECT_EQ(NULLREGION, SelectClipRgn(memory.dc, outside));
  EXPECT_EQ(NULLREGION, GetClipBox(memory.dc, &box));
  EXPECT_EQ(SIMPLEREGION, SelectClipRgn(memory.dc, nullptr));
  DeleteObject(region);
  DeleteObject(outside);
}

TEST(Objects, SelectingAnswersWhatWasSelectedAndABitmapHasOneContext) {
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(first);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 3, 3);
  ASSERT_NE(nullptr, bitmap);
  HGDIOBJ stock = SelectObject(first, bitmap);
  ASSERT_NE(nullptr, stock);
  EXPECT_EQ(nullptr, SelectObject(second, bitmap)) << "a bitmap is in one context at a time";
  EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap stays";
  EXPECT_EQ(bitmap, SelectObject(first, stock));
  EXPECT_EQ(stock, SelectObject(second, bitmap));
  ASSERT_TRUE(DeleteDC(second));
  EXPECT_TRUE(DeleteObject(bitmap)) << "deleting its context lets the bitmap go";
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(first));
  EXPECT_FALSE(DeleteDC(first));
  EXPECT_EQ(CLR_INVALID, SetTextColor(first, kRed));
  EXPECT_EQ(nullptr, CreateCompatibleBitmap(first, 2, 2));
}

TEST(Objects, RefusesBitmapsLargerThanAPictureMayBe) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, platform::kLargestSurfaceSide + 1, 1));
  EXPECT_EQ(nullptr, CreateCompatibleBitmap(dc, -1, 4));
  DeleteDC(dc);
}

TEST(BitBlt, CopiesInsideTheTargetClipAndLeavesWhatTheSourceLacks) {
  MemoryPicture source(3, 2);
  SetBkColor(source.dc, kBlue);
  const RECT left{0, 0, 1, 2};
  ExtTextOutA(source.dc, 0, 0, ETO_OPAQUE, &left, nullptr, 0, nullptr);
  SetBkColor(source.dc, kRed);
  const RECT rest{1, 0, 3, 2};
  ExtTextOutA(source.dc, 0, 0, ETO_OPAQUE, &rest, nullptr, 0, nullptr);

  MemoryPicture target(6, 3);
  HRGN clip = CreateRectRgn(0, 0, 6, 2);
  SelectClipRgn(target.dc, clip);
  // Four columns from the source's column 0: the fourth lies outside the source.
  ASSERT_TRUE(BitBlt(target.dc, 1, 0, 4, 3, source.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(samePicture(target.picture(), pictureFromRows({".brr..", ".brr..", "......"}, kColours), testName()));
  DeleteObject(clip);
}

TEST(BitBlt, WithinOnePictureReadsTheSourceBeforeWriting) {
  MemoryPicture memory(5, 1);
  const char* colours = "rb...";
  for (int x = 0; x < 2; ++x) {
    SetBkColor(memory.dc, colours[x] == 'r' ? kRed : kBlue);
    const RECT pixel{x, 0, x + 1, 1};
    ExtTextOutA(memory.dc, 0, 0, ETO_OPAQUE, &pixel, nullptr, 0, nullptr);
  }
  ASSERT_TRUE(BitBlt(memory.dc, 1, 0, 3, 1, memory.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(samePicture(memory.picture(), pictureFromRows({"rrb.."}, kColours), testName()));
}

TEST(BitBlt, FromASavedOriginCopiesTheRightPart) {
  MemoryPicture source(4, 4);
  SetWindowOrgEx(source.dc, 10, 10, nullptr);
  SetBkColor(source.dc, kRed);
  const RECT pixel{12, 11, 13, 12};  // device (2, 1)
  ExtTextOutA(source.dc, 0, 0, ETO_OPAQUE, &pixel, nullptr, 0, nullptr);
  MemoryPicture target(2, 2);
  ASSERT_TRUE(BitBlt(target.dc, 0, 0, 2, 2, source.dc, 11, 11, SRCCOPY));
  EXPECT_TRUE(samePicture(target.picture(), pictureFromRows({".r", ".."}, kColours), testName()));
}

// The picture of a text drawn by the font's own rule, for comparing.
platform::Surface textPicture(int width, int height, std::string_view text, int x, int y, COLORREF ink) {
  platform::Surface expected(width, height, kWhite);
  platform::font::forEachPixel(text, x, y, [&](int px, int py) { expected.set(px, py, ink); });
  return expected;
}

struct TextCase {
  const char* name;
  UINT format;
  int x;  // where the text's first cell should start in a 40 x 20 rectangle
  int y;
};

class DrawTextPlacement : public ::testing::TestWithParam<TextCase> {};

TEST_P(DrawTextPlacement, PutsTheTextWhereTheFormatSays) {
  const auto& c = GetParam();
  MemoryPicture memory(40, 20);
  SetBkMode(memory.dc, TRANSPARENT);
  SetTextColor(memory.dc, kBlue);
  RECT rect{0, 0, 40, 20};
  EXPECT_EQ(platform::font::kCellHeight, DrawTextA(memory.dc, "0%", -1, &rect, c.format));
  EXPECT_TRUE(samePicture(memory.picture(), textPicture(40, 20, "0%", c.x, c.y, kBlue), c.name));
}

// "0%" is 12 pixels wide and 10 high.
INSTANTIATE_TEST_SUITE_P(
    Formats, DrawTextPlacement,
    ::testing::Values(TextCase{"TopLeft", DT_SINGLELINE, 0, 0},
                      TextCase{"Centred", DT_CENTER | DT_VCENTER | DT_SINGLELINE, 14, 5},
                      TextCase{"RightBottom", DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 28, 10},
                      TextCase{"VerticalCentringNeedsSingleLine", DT_CENTER | DT_VCENTER, 14, 0}),
    testsupport::RowName{});

TEST(DrawText, ClipsToItsRectangleAndMeasures) {
  MemoryPicture memory(20, 12);
  SetBkMode(memory.dc, TRANSPARENT);
  SetTextColor(memory.dc, kBlue);
  RECT rect{0, 0, 8, 12};
  DrawTextA(memory.dc, "MM", -1, &rect, DT_SINGLELINE);
  platform::Surface expected = textPicture(20, 12, "MM", 0, 0, kBlue);
  expected.fill(RECT{8, 0, 20, 12}, kWhite);
  EXPECT_TRUE(samePicture(memory.picture(), expected, testName()));

  RECT measure{3, 4, 3, 4};
  EXPECT_EQ(2 * platform::font::kCellHeight, DrawTextA(memory.dc, "abc\nde", -1, &measure, DT_CALCRECT));
  EXPECT_EQ((CRect{3, 4, 3 + 3 * platform::font::kCellWidth, 4 + 2 * platform::font::kCellHeight}), CRect(measure));
}

TEST(DrawText, OpaqueModeFillsTheCellsWithTheBackground) {
  MemoryPicture memory(10, 12);
  SetBkMode(memory.dc, OPAQUE);
  SetBkColor(memory.dc, kRed);
  SetTextColor(memory.dc, kBlack);
  TextOutA(memory.dc, 1, 1, "i", 1);
  platform::Surface expected(10, 12, kWhite);
  expected.fill(RECT{1, 1, 1 + platform::font::kCellWidth, 1 + platform::font::kCellHeight}, kRed);
  platform::font::forEachPixel("i", 1, 1, [&](int x, int y) { expected.set(x, y, kBlack); });
  EXPECT_TRUE(samePicture(memory.picture(), expected, testName()));
}

TEST(DrawText, ADoubleByteCharacterIsOneBoxInCodePage949) {
  testsupport::CodePageScope korean(949);
  const std::string text = "A\xB0\xA1" "B";  // A, a Hangul syllable, B
  EXPECT_EQ(3, platform::font::characterCount(text));
  MemoryPicture memory(20, 10);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(memory.dc, text.c_str(), static_cast<int>(text.size()), &size));
  EXPECT_EQ(3 * platform::font::kCellWidth, size.cx);
  SetBkMode(memory.dc, TRANSPARENT);
  SetTextColor(memory.dc, kBlack);
  TextOutA(memory.dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
  // The middle cell holds a 5 x 7 outline one row down from the cell's top.
  platform::Surface expected = textPicture(20, 10, "A", 0, 0, kBlack);
  platform::font::forEachPixel("B", 12, 0, [&](int x, int y) { expected.set(x, y, kBlack); });
  for (int x = 6; x < 11; ++x) {
    expected.set(x, 1, kBlack);
    expected.set(x, 7, kBlack);
  }
  for (int y = 1; y < 8; ++y) {
    expected.set(6, y, kBlack);
    expected.set(10, y, kBlack);
  }
  EXPECT_TRUE(samePicture(memory.picture(), expected, testName()));
}

TEST(Font, EveryPrintableCharacterHasAGlyphOfItsOwn) {
  for (char c = 0x21; c < 0x7F; ++c) {
    const auto& glyph = platform::font::glyphOf(std::string_view(&c, 1));
    EXPECT_NE(&glyph, &platform::font::boxGlyph()) << c;
    bool inked = false;
    for (auto row : glyph) {
      inked = inked || row != 0;
    }
    EXPECT_TRUE(inked) << "no pixel in the glyph of " << c;
  }
  EXPECT_EQ(&platform::font::boxGlyph(), &platform::font::glyphOf("\t"));
}

TEST(CDCClass, WrapsItsHandleAndFillSolidRectLeavesTheBackgroundColour) {
  MemoryPicture memory(4, 2);
  CDC* wrapper = CDC::FromHandle(memory.dc);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ(wrapper, CDC::FromHandle(memory.dc)) << "one wrapper a handle";
  wrapper->FillSolidRect(1, 0, 2, 2, kBlue);
  EXPECT_EQ(kBlue, wrapper->GetBkColor());
  EXPECT_TRUE(samePicture(memory.picture(), pictureFromRows({".bb.", ".bb."}, kColours), testName()));

  CDC own;
  ASSERT_TRUE(own.CreateCompatibleDC(wrapper));
  EXPECT_EQ(&own, CDC::FromHandle(own.m_hDC)) << "an attached object answers for its handle";
  CBitmap bitmap;
  ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&own, 2, 2));
  CBitmap* before = own.SelectObject(&bitmap);
  ASSERT_NE(nullptr, before);
  EXPECT_EQ(&bitmap, own.SelectObject(before));
}

}  // namespace
