#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "package/PackageManager.h"
#include "platform/sync/Clock.h"
#include "platform/sync/Event.h"
#include "platform/sync/Wait.h"
#include "platform/window/Pump.h"
#include "platform/window/Window.h"
#include "tests/package/PackageTesting.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::HandlerWindow;
using testsupport::PrintTo;

// Takes whatever a test left in the thread's queue.
void drainQueue() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

struct LengthRow {
  const char* name;
  unsigned milliseconds;
};

class DelayLength : public ::testing::TestWithParam<LengthRow> {};

// Ticks counted from before the call are at least those counted from its start.
TEST_P(DelayLength, ReturnsOnlyOnceMoreThanTheTimeHasPassed) {
  const DWORD before = GetTickCount();
  CPackageManager::Delay(GetParam().milliseconds);
  EXPECT_GT(GetTickCount() - before, GetParam().milliseconds);
}

INSTANTIATE_TEST_SUITE_P(Lengths, DelayLength,
                         ::testing::Values(LengthRow{"Zero", 0}, LengthRow{"One", 1}, LengthRow{"Fifty", 50}),
                         testsupport::RowName{});

class DelayTickWrap : public ::testing::Test {
 protected:
  void TearDown() override { platform::adjustTickCount(-shift_); }
  void putTicksBeforeWrap(DWORD ticksLeft) {
    shift_ = static_cast<std::int64_t>(0xFFFFFFFFu - ticksLeft) - static_cast<std::int64_t>(GetTickCount());
    platform::adjustTickCount(shift_);
  }

 private:
  std::int64_t shift_ = 0;
};

TEST_F(DelayTickWrap, AWaitAcrossTheWrapOfTheTickCountEnds) {
  putTicksBeforeWrap(10);
  const DWORD before = GetTickCount();
  CPackageManager::Delay(40);
  const DWORD after = GetTickCount();
  EXPECT_LT(after, before) << "the count has wrapped";
  EXPECT_GT(after - before, 40u);
}

// A stop request must reach the thread's own loop whatever wait it arrives in: the
// quit ends the wait (a minute long here, so a wait that ran on would be seen) and
// is still there afterwards, with its code.
TEST(Delay, PostedMessagesAreAllDispatchedAndAQuitEndsTheWaitAndStaysPosted) {
  int posted = 0;
  HandlerWindow window([&](UINT message, WPARAM, LPARAM) {
    if (message != WM_APP) return false;
    ++posted;
    return true;
  });
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(PostMessageA(window.hwnd(), WM_APP, 0, 0));
  PostQuitMessage(3);
  const DWORD before = GetTickCount();
  CPackageManager::Delay(60000);
  EXPECT_LT(GetTickCount() - before, 60000u);
  EXPECT_EQ(posted, 5);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "message " << msg.message << " was left";
}

// Another thread posts and then sends to a window of the delaying thread once that
// thread is inside the wait (the first message dispatched by the wait lets it go).
TEST(Delay, MessagesPostedAndSentFromAnotherThreadDuringTheWaitAreDispatched) {
  constexpr UINT kStarted = WM_APP + 1;
  constexpr UINT kPosted = WM_APP + 2;
  constexpr UINT kSent = WM_APP + 3;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr);
  bool inDelay = false;
  bool postedInDelay = false;
  bool sentInDelay = false;
  HandlerWindow window([&](UINT message, WPARAM, LPARAM) {
    switch (message) {
      case kStarted: SetEvent(go); return true;
      case kPosted: postedInDelay = inDelay; return true;
      case kSent: sentInDelay = inDelay; return true;
      default: return false;
    }
  });
  std::atomic<bool> answered{false};
  std::thread other([&] {
    if (WaitForSingleObject(go, 10000) != WAIT_OBJECT_0) return;
    PostMessageA(window.hwnd(), kPosted, 0, 0);
    answered = SendMessageA(window.hwnd(), kSent, 0, 0) == 1;
  });

  ASSERT_TRUE(PostMessageA(window.hwnd(), kStarted, 0, 0));
  inDelay = true;
  CPackageManager::Delay(1500);
  inDelay = false;
  // Should the other thread have been slower than the wait, its send still needs an answer.
  platform::PumpOptions untilAnswered;
  untilAnswered.done = [&] { return answered.load(); };
  platform::pumpMessages(platform::deadlineAfter(10000), untilAnswered);
  other.join();
  drainQueue();
  CloseHandle(go);
  EXPECT_TRUE(postedInDelay);
  EXPECT_TRUE(sentInDelay);
  EXPECT_TRUE(answered);
}

}  // namespace
