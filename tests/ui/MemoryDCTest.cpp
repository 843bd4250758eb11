#include <gtest/gtest.h>

#include "platform/gdi/DC.h"
#include "platform/gdi/SurfaceContext.h"
#include "tests/support/Pictures.h"
#include "ui/MemoryDC.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A target context over a small bitmap, standing for a paint context.
struct Target {
  Target() {
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateCompatibleBitmap(&dc, 6, 4);
    old = dc.SelectObject(&bitmap);
  }
  ~Target() { dc.SelectObject(old); }
  [[nodiscard]] platform::Surface picture() const { return platform::bitmapPicture(bitmap).value(); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST(MemoryDC, PaintsOffScreenAndCopiesOnlyThePaintedArea) {
  Target target;
  CRgn area;
  area.CreateRectRgn(2, 1, 5, 3);
  target.dc.SelectClipRgn(&area);
  {
    CMemoryDC memory(&target.dc);
    memory.FillSolidRect(0, 0, 6, 4, kRed);  // client coordinates, as in a paint handler
    RECT box{};
    memory.GetClipBox(&box);
    EXPECT_EQ((CRect{2, 1, 5, 3}), CRect(box)) << "the off-screen bitmap is the painted area";
    EXPECT_EQ(kWhite, target.picture().at(3, 2)) << "nothing reaches the target before the end";
  }
  EXPECT_TRUE(testsupport::samePicture(
      target.picture(), testsupport::pictureFromRows({"......", "..rrr.", "..rrr.", "......"}, {{'.', kWhite}, {'r', kRed}}),
      testName()));
}

TEST(MemoryDC, DrawsStraightToAPrinterAndLeavesItsContextAlone) {
  Target target;
  target.dc.m_bPrinting = TRUE;
  {
    CMemoryDC memory(&target.dc);
    EXPECT_EQ(target.dc.m_hDC, memory.m_hDC);
    EXPECT_TRUE(memory.IsPrinting());
    memory.FillSolidRect(1, 1, 1, 1, kRed);
    EXPECT_EQ(kRed, target.picture().at(1, 1)) << "straight to the target";
  }
  EXPECT_EQ(kRed, target.dc.GetBkColor()) << "the target's context still works";
}

}  // namespace
