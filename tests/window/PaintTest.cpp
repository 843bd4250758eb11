#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Colour.h"
#include "platform/gdi/DC.h"
#include "platform/window/PaintDC.h"
#include "platform/window/Window.h"
#include "platform/window/WindowPicture.h"
#include "platform/window/Wnd.h"
#include "tests/support/MessageThread.h"
#include "tests/support/Pictures.h"

namespace {

constexpr COLORREF kWindow = RGB(255, 255, 255);  // the system colour COLOR_WINDOW
constexpr COLORREF kFace = RGB(212, 208, 200);    // COLOR_BTNFACE
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// A window of a class with a system-colour background that paints its whole client
// area in its own colour and records what it was asked to do.
class PaintingWnd : public CWnd {
 public:
  explicit PaintingWnd(COLORREF ink) : ink_(ink) {}

  std::vector<UINT> seen;
  RECT lastClipBox{};
  RECT lastPaintRect{};
  BOOL lastErase = FALSE;

  bool create(HWND parent, RECT place, DWORD style = WS_VISIBLE) {
    const DWORD childStyle = parent != nullptr ? WS_CHILD : 0;
    return CreateEx(0, AfxRegisterWndClass(0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), "painting",
                    style | childStyle, place.left, place.top, place.right - place.left, place.bottom - place.top,
                    parent, nullptr) != 0;
  }

  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onEraseBkgnd<&PaintingWnd::OnEraseBkgnd>(),
        msgmap::onPaint<&PaintingWnd::OnPaint>(),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }

  bool paintsInk = true;

 private:
  BOOL OnEraseBkgnd(CDC* dc) {
    seen.push_back(WM_ERASEBKGND);
    EXPECT_NE(nullptr, dc);
    return static_cast<BOOL>(Default());
  }
  void OnPaint() {
    seen.push_back(WM_PAINT);
    CPaintDC dc(this);
    lastErase = dc.m_ps.fErase;
    lastPaintRect = dc.m_ps.rcPaint;
    dc.GetClipBox(&lastClipBox);
    if (paintsInk) {
      CRect client;
      GetClientRect(client);
      dc.FillSolidRect(client, ink_);
    }
  }

  COLORREF ink_;
};

platform::Surface picture(HWND hwnd) { return platform::windowPicture(hwnd).value(); }

TEST(Painting, EraseThenPaintOnlyInsideTheUpdateArea) {
  PaintingWnd wnd(kRed);
  ASSERT_TRUE(wnd.create(nullptr, {0, 0, 6, 4}));
  wnd.paintsInk = false;
  UpdateWindow(wnd.m_hWnd);
  // The background is erased inside BeginPaint, so within the paint handler.
  EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}), wnd.seen);
  EXPECT_FALSE(wnd.lastErase) << "the class's background erased it";
  EXPECT_TRUE(testsupport::samePicture(picture(wnd.m_hWnd), platform::Surface(6, 4, kFace), testName() + "-erased"));

  wnd.seen.clear();
  wnd.paintsInk = true;
  const RECT part{1, 1, 3, 2};
  InvalidateRect(wnd.m_hWnd, &part, FALSE);
  UpdateWindow(wnd.m_hWnd);
  EXPECT_EQ((std::vector<UINT>{WM_PAINT}), wnd.seen) << "no erase was asked for";
  EXPECT_EQ(CRect(part), CRect(wnd.lastClipBox));
  EXPECT_EQ(CRect(part), CRect(wnd.lastPaintRect));
  platform::Surface expected(6, 4, kFace);
  expected.fill(part, kRed);
  EXPECT_TRUE(testsupport::samePicture(picture(wnd.m_hWnd), expected, testName()));

  wnd.seen.clear();
  UpdateWindow(wnd.m_hWnd);
  EXPECT_TRUE(wnd.seen.empty()) << "nothing waits to be painted";
}

TEST(Painting, RedrawWindowPaintsBeforeItReturns) {
  PaintingWnd wnd(kBlue);
  ASSERT_TRUE(wnd.create(nullptr, {0, 0, 3, 3}));
  UpdateWindow(wnd.m_hWnd);
  wnd.seen.clear();
  ASSERT_TRUE(RedrawWindow(wnd.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW));
  EXPECT_EQ((std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}), wnd.seen);
  RECT pending{};
  EXPECT_FALSE(GetUpdateRect(wnd.m_hWnd, &pending, FALSE));
}

TEST(Painting, ChildrenDrawIntoTheParentsPictureAndTheParentNeverOverThem) {
  PaintingWnd parent(kRed);
  ASSERT_TRUE(parent.create(nullptr, {100, 100, 108, 106}));
  PaintingWnd child(kBlue);
  ASSERT_TRUE(child.create(parent.m_hWnd, {2, 1, 5, 3}));
  // A grandchild partly outside its parent draws only inside it.
  PaintingWnd grandchild(kWindow);
  ASSERT_TRUE(grandchild.create(child.m_hWnd, {2, 1, 6, 5}));
  PaintingWnd hidden(kWindow);
  ASSERT_TRUE(hidden.create(parent.m_hWnd, {0, 0, 8, 6}, 0));

  platform::Surface expected = testsupport::pictureFromRows(
      {"rrrrrrrr", "rrbbbrrr", "rrbbwrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr"},
      {{'r', kRed}, {'b', kBlue}, {'w', kWindow}});
  EXPECT_TRUE(testsupport::samePicture(picture(parent.m_hWnd), expected, testName()));
  // The parent painted again leaves its children's places alone.
  parent.Invalidate();
  parent.UpdateWindow();
  EXPECT_TRUE(testsupport::samePicture(picture(parent.m_hWnd), expected, testName() + "-again"));
  EXPECT_TRUE(testsupport::samePicture(picture(child.m_hWnd), expected.crop(RECT{2, 1, 5, 3}), testName() + "-child"));

  // A child that hides gives its place back to the parent.
  child.ShowWindow(SW_HIDE);
  EXPECT_TRUE(testsupport::samePicture(picture(parent.m_hWnd), platform::Surface(8, 6, kRed), testName() + "-hidden"));
}

TEST(Painting, AClientContextDrawsAnywhereAndNoWindowGivesNoContext) {
  PaintingWnd wnd(kRed);
  ASSERT_TRUE(wnd.create(nullptr, {0, 0, 4, 2}));
  UpdateWindow(wnd.m_hWnd);
  {
    CClientDC dc(&wnd);
    dc.FillSolidRect(3, 1, 5, 5, kBlue);
  }
  platform::Surface expected(4, 2, kRed);
  expected.set(3, 1, kBlue);
  EXPECT_TRUE(testsupport::samePicture(picture(wnd.m_hWnd), expected, testName()));

  CWnd none;
  CClientDC nothing(&none);
  EXPECT_EQ(nullptr, nothing.m_hDC);
  nothing.FillSolidRect(0, 0, 1, 1, kBlue);
  EXPECT_FALSE(platform::windowPicture(nullptr).has_value());
  std::string error;
  EXPECT_FALSE(platform::saveWindowPicture(nullptr, "/nonexistent/x.png", &error));
  EXPECT_EQ("there is no such window", error);
}

TEST(Painting, APictureFollowsTheWindowsSize) {
  PaintingWnd wnd(kRed);
  ASSERT_TRUE(wnd.create(nullptr, {0, 0, 2, 2}));
  EXPECT_EQ(2, picture(wnd.m_hWnd).width());
  wnd.MoveWindow(0, 0, 5, 3);
  const auto grown = picture(wnd.m_hWnd);
  EXPECT_TRUE(testsupport::samePicture(grown, platform::Surface(5, 3, kRed), testName()));
  // A window wider than any picture may be keeps the part that fits.
  wnd.MoveWindow(0, 0, platform::kLargestSurfaceSide + 10, 1);
  EXPECT_EQ(platform::kLargestSurfaceSide, picture(wnd.m_hWnd).width());
}

TEST(Painting, APictureOfAnotherThreadsWindowIsTakenWhileItPaints) {
  testsupport::MessageThread owner;
  PaintingWnd wnd(kRed);
  owner.run([&] {
    ASSERT_TRUE(wnd.create(nullptr, {0, 0, 16, 8}));
    wnd.UpdateWindow();
  });
  std::atomic<bool> painting{true};
  std::atomic<int> taken{0};
  std::atomic<int> torn{0};
  std::thread taker([&] {
    do {
      const auto shot = platform::windowPicture(wnd.m_hWnd);
      for (COLORREF c : shot.value().pixels()) {
        torn += (c != kRed && c != kFace) ? 1 : 0;
      }
      ++taken;
    } while (painting);
  });
  owner.run([&] {
    for (int i = 0; i < 200; ++i) {
      wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
  });
  painting = false;
  taker.join();
  EXPECT_GT(taken.load(), 0);
  EXPECT_EQ(0, torn.load()) << "every pixel is the face or the ink, never anything else";
  owner.run([&] { wnd.DestroyWindow(); });
}

}  // namespace
