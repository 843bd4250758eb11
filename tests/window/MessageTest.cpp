#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sync/Thread.h"
#include "platform/window/Pump.h"
#include "platform/window/Window.h"
#include "platform/window/Wnd.h"
#include "tests/support/MessageThread.h"

using namespace std::chrono_literals;
using testsupport::MessageThread;

namespace {

constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kRecord = WM_USER + 2;
// An upper bound for a failing run only; a passing one stops as soon as its condition holds.
constexpr auto kGenerous = 10s;

// A window that answers kAsk with wParam * 2 and records the thread it ran on and
// every message number it was given.
class RecordingWnd : public CWnd {
 public:
  // Atomic because the handler may write it on the owner's thread while the test's thread reads
  // it.
  std::atomic<DWORD> lastThread{0};
  // Holds the wParam of each kRecord, a label chosen by the case. It has no lock: the cases that
  // fill it create the window on the test's own thread, so handler and checks share that thread.
  std::vector<UINT> seen;

  LRESULT OnAsk(WPARAM wParam, LPARAM) {
    lastThread = GetCurrentThreadId();
    return static_cast<LRESULT>(wParam * 2);
  }
  LRESULT OnRecord(WPARAM wParam, LPARAM) {
    seen.push_back(static_cast<UINT>(wParam));
    return 0;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap() {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&RecordingWnd::OnAsk>(kAsk),
        msgmap::onMessage<&RecordingWnd::OnRecord>(kRecord),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
  bool create() { return CreateEx(0, AfxRegisterWndClass(0), "recording", 0, 0, 0, 0, 0, nullptr, nullptr) != 0; }
};

TEST(Messages, HandlerRunsOnTheWindowsOwnThreadAndSendReturnsItsResult) {
  MessageThread owner;
  RecordingWnd wnd;
  owner.run([&] { ASSERT_TRUE(wnd.create()); });
  const LRESULT result = SendMessageA(wnd.m_hWnd, kAsk, 21, 0);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(wnd.lastThread.load(), owner.threadId());
  EXPECT_NE(wnd.lastThread.load(), GetCurrentThreadId());
  owner.run([&] { wnd.DestroyWindow(); });
}

TEST(Messages, SendToOwnWindowCallsTheProcedureDirectly) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.create());
  EXPECT_EQ(SendMessageA(wnd.m_hWnd, kAsk, 5, 0), 10);
  EXPECT_EQ(wnd.lastThread.load(), GetCurrentThreadId());
}

// Each thread's window, when asked, asks the other thread's window in turn: two
// threads sending to each other at the same moment must both finish.
class RelayWnd : public CWnd {
 public:
  HWND peer = nullptr;
  LRESULT OnAsk(WPARAM wParam, LPARAM) {
    if (wParam == 0) {
      return 7;
    }
    // The system's headers name CWnd's own SendMessage so too: the global one is meant.
    return ::SendMessageA(peer, kAsk, 0, 0) + 1;
  }
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {msgmap::onMessage<&RelayWnd::OnAsk>(kAsk)};
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(Messages, TwoThreadsSendingToEachOtherBothComplete) {
  MessageThread a;
  MessageThread b;
  RelayWnd wa;
  RelayWnd wb;
  a.run([&] { ASSERT_TRUE(wa.CreateEx(0, AfxRegisterWndClass(0), "a", 0, 0, 0, 0, 0, nullptr, nullptr)); });
  b.run([&] { ASSERT_TRUE(wb.CreateEx(0, AfxRegisterWndClass(0), "b", 0, 0, 0, 0, 0, nullptr, nullptr)); });
  wa.peer = wb.m_hWnd;
  wb.peer = wa.m_hWnd;
  // Repeated because the two requests cross at a different moment in each round.
  for (int round = 0; round < 50; ++round) {
    std::atomic<LRESULT> ra{0};
    std::atomic<LRESULT> rb{0};
    // Both senders run on their own threads and ask the other at once; each then
    // has to answer the other's request while waiting for its own answer.
    std::thread ta([&] { a.run([&] { ra = SendMessageA(wb.m_hWnd, kAsk, 1, 0); }); });
    std::thread tb([&] { b.run([&] { rb = SendMessageA(wa.m_hWnd, kAsk, 1, 0); }); });
    ta.join();
    tb.join();
    // The asked window sends 0 to its peer, gets 7 and adds 1. The peer's thread is itself waiting
    // in SendMessageA, so it must serve that request during the wait.
    EXPECT_EQ(ra.load(), 8);
    EXPECT_EQ(rb.load(), 8);
  }
  a.run([&] { wa.DestroyWindow(); });
  b.run([&] { wb.DestroyWindow(); });
}

TEST(Messages, SentMessagesAreHandledInsidePeekAndBeforePostedOnes) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.create());
  PostMessageA(wnd.m_hWnd, kRecord, 1, 0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    SendMessageA(wnd.m_hWnd, kRecord, 2, 0);
    sent = true;
  });
  // The sender's message is queued as sent; wait until it is there.
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (wnd.seen.empty() && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    // Only the sent message may be handled here: the posted one is left (no removal).
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (wnd.seen.empty()) {
      platform::QueueWaitOptions untilInput;
      untilInput.dispatch = platform::Dispatch::Report;
      platform::waitOnQueue(deadline, untilInput);
    }
  }
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_EQ(wnd.seen.size(), 1u);
  EXPECT_EQ(wnd.seen[0], 2u);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessageA(&msg);
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{2, 1}));
}

TEST(Messages, QuitEndsGetMessageAfterThePostedMessages) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.create());
  // Quit is requested first but reported last: GetMessageA hands out the posted message, then
  // returns 0 for WM_QUIT. The loop body therefore runs once, and the exit code 3 arrives in
  // wParam.
  PostQuitMessage(3);
  PostMessageA(wnd.m_hWnd, kRecord, 9, 0);
  MSG msg;
  int loops = 0;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageA(&msg);
    ++loops;
  }
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(loops, 1);
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{9}));
}

TEST(Messages, PumpingWaitEndsAtItsDeadlineAndDispatchesMeanwhile) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.create());
  std::thread poster([&] {
    PostMessageA(wnd.m_hWnd, kRecord, 4, 0);
    SendMessageA(wnd.m_hWnd, kRecord, 5, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  // Without a done condition the pump runs the full 300 ms, although both messages are handled
  // long before.
  const auto result = platform::pumpMessages(start + 300ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The poster's SendMessageA needs this thread to pump, so joining before the pump would hang.
  poster.join();
  EXPECT_EQ(result, platform::PumpResult::Deadline);
  EXPECT_GE(elapsed, 300ms);
  // A sent message may overtake a posted one, so only the set of values is fixed, not their order.
  std::sort(wnd.seen.begin(), wnd.seen.end());
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{4, 5}));
}

TEST(Messages, PumpingWaitStopsWhenTheCallerIsSatisfied) {
  RecordingWnd wnd;
  ASSERT_TRUE(wnd.create());
  std::thread poster([&] { PostMessageA(wnd.m_hWnd, kRecord, 6, 0); });
  platform::PumpOptions options;
  // The pump runs the handler on this same thread, so the condition can read seen without a lock.
  options.done = [&] { return !wnd.seen.empty(); };
  const auto result = platform::pumpMessages(std::chrono::steady_clock::now() + kGenerous, options);
  poster.join();
  EXPECT_EQ(result, platform::PumpResult::Done);
  EXPECT_EQ(wnd.seen, (std::vector<UINT>{6}));
}

TEST(Messages, SendToAWindowWhoseThreadEndsReturnsZero) {
  HWND orphan = nullptr;
  {
    // Held by pointer in an inner block so that the thread ends at the closing brace, with its
    // window still undestroyed.
    auto owner = std::make_unique<MessageThread>();
    owner->run([&] {
      orphan = CreateWindowExA(0, AfxRegisterWndClass(0), "orphan", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    });
    ASSERT_NE(orphan, nullptr);
  }
  // The end of the thread took its window with it, so the send that follows must give 0 at once
  // instead of waiting for an owner that is gone.
  EXPECT_FALSE(IsWindow(orphan));
  EXPECT_EQ(SendMessageA(orphan, kAsk, 1, 0), 0);
}

// The handlers here and in the derived class return different numbers, so a result alone tells
// which one ran.
class BaseWnd : public CWnd {
 public:
  int baseCalls = 0;
  int otherCalls = 0;
  LRESULT OnAsk(WPARAM, LPARAM) {
    ++baseCalls;
    return 1;
  }
  LRESULT OnOther(WPARAM, LPARAM) {
    ++otherCalls;
    return 3;
  }
  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap() {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&BaseWnd::OnAsk>(kAsk),
        msgmap::onMessage<&BaseWnd::OnOther>(kRecord),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

class DerivedWnd : public BaseWnd {
 public:
  int derivedCalls = 0;
  LRESULT OnAskDerived(WPARAM, LPARAM) {
    ++derivedCalls;
    return 2;
  }
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {msgmap::onMessage<&DerivedWnd::OnAskDerived>(kAsk)};
    // The chain leads to BaseWnd's map, not straight to CWnd's. kAsk is found here and the search
    // stops, giving 2; kRecord is missed here and found one step further, giving 3.
    static const MessageMap map{&BaseWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(MessageMaps, DerivedEntryWinsAndTheBaseTableStillServes) {
  DerivedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "derived", 0, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(wnd.SendMessage(kAsk), 2);
  EXPECT_EQ(wnd.SendMessage(kRecord), 3);
  EXPECT_EQ(wnd.derivedCalls, 1);
  EXPECT_EQ(wnd.baseCalls, 0);
  EXPECT_EQ(wnd.otherCalls, 1);
  // No entry: the default procedure answers.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 77), 0);
}

class CommandWnd : public CWnd {
 public:
  int okClicks = 0;
  void OnOk() { ++okClicks; }
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {msgmap::onCommand<&CommandWnd::OnOk>(0, IDOK)};
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(MessageMaps, CommandEntriesMatchCodeAndId) {
  CommandWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "commands", 0, 0, 0, 0, 0, nullptr, nullptr));
  // MAKEWPARAM puts the id in the low word and the notification code in the high word. Of the
  // three commands only this one matches both; the second differs in its id, the third in its
  // code.
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  wnd.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 768), 0);
  EXPECT_EQ(wnd.okClicks, 1);
}

// A range entry takes every message from its first to its last, each with its number;
// a single entry before it in the table still wins for its own message.
class RangeWnd : public CWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> states;
  int singleCalls = 0;
  LRESULT OnState(UINT message, WPARAM wParam) {
    states.emplace_back(message, wParam);
    return static_cast<LRESULT>(message - kRangeFirst + 100);
  }
  void OnSingle() { ++singleCalls; }
  static constexpr UINT kRangeFirst = WM_USER + 305;
  static constexpr UINT kRangeLast = WM_USER + 318;
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {
        msgmap::onMessage<&RangeWnd::OnSingle>(kRangeFirst + 3),
        msgmap::onRange<&RangeWnd::OnState>(kRangeFirst, kRangeLast),
    };
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(MessageMaps, RangeEntryTakesEachMessageOfItsRangeWithItsNumber) {
  RangeWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "range", 0, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(wnd.SendMessage(RangeWnd::kRangeFirst, 7), 100);
  EXPECT_EQ(wnd.SendMessage(RangeWnd::kRangeLast, 8), 113);
  EXPECT_EQ(wnd.SendMessage(RangeWnd::kRangeFirst + 3), 0);  // the single entry's
  // Just outside the range: the default procedure answers.
  EXPECT_EQ(wnd.SendMessage(RangeWnd::kRangeFirst - 1), 0);
  EXPECT_EQ(wnd.SendMessage(RangeWnd::kRangeLast + 1), 0);
  const std::vector<std::pair<UINT, WPARAM>> expected{{RangeWnd::kRangeFirst, 7}, {RangeWnd::kRangeLast, 8}};
  EXPECT_EQ(wnd.states, expected);
  EXPECT_EQ(wnd.singleCalls, 1);
}

// Subclassing: the object sees the messages first; what it does not handle goes to
// the window's former procedure.
LRESULT classProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRecord) {
    return 11;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Windows, SubclassingRoutesFirstToTheObjectThenToTheFormerProcedure) {
  // A class name can be registered only once, and the static keeps a repeated run of this case in
  // one process from trying again. The structure is static too, because its address leaves the
  // lambda.
  static const bool registered = RegisterClassA([] {
    static WNDCLASSA c{};
    c.lpfnWndProc = &classProc;
    c.lpszClassName = "SubclassTestClass";
    return &c;
  }());
  (void)registered;
  HWND hwnd = CreateWindowExA(0, "SubclassTestClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  RecordingWnd hook;
  ASSERT_TRUE(hook.SubclassWindow(hwnd));
  EXPECT_EQ(SendMessageA(hwnd, kAsk, 4, 0), 8);     // the hook's map
  // Puts the former procedure back. With the hook still in place the next send would reach
  // OnRecord and return 0 instead of 11.
  hook.UnsubclassWindow();
  EXPECT_EQ(SendMessageA(hwnd, kRecord, 0, 0), 11); // back to the class
  DestroyWindow(hwnd);
}

// A window without an object has one wrapper for its life; an attached object is
// the window's own from then on, and a window that is gone has none.
TEST(Windows, FromHandleGivesOneWrapperUntilAnObjectIsAttached) {
  HWND hwnd = CreateWindowExA(0, AfxRegisterWndClass(0), "plain", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  CWnd* wrapper = CWnd::FromHandle(hwnd);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->m_hWnd, hwnd);
  EXPECT_EQ(CWnd::FromHandle(hwnd), wrapper);
  {
    RecordingWnd object;
    ASSERT_TRUE(object.Attach(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), &object);
    EXPECT_EQ(CWnd::FromHandle(hwnd), &object);
    RecordingWnd other;
    EXPECT_FALSE(other.Attach(hwnd));
    EXPECT_EQ(object.Detach(), hwnd);
  }
  EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
  DestroyWindow(hwnd);
  EXPECT_EQ(CWnd::FromHandle(hwnd), nullptr);
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

// A window created while its parent handles WM_CREATE gets its own object, and the
// parent keeps its own: each creation attaches the object it was made for.
class NestingWnd : public CWnd {
 public:
  RecordingWnd child;
  int created = 0;
  int OnCreate(WPARAM, LPARAM) {
    ++created;
    return child.CreateEx(0, AfxRegisterWndClass(0), "nested", WS_CHILD, 0, 0, 5, 5, m_hWnd, nullptr) ? 0 : -1;
  }
  const MessageMap* GetMessageMap() const override {
    static constexpr MessageMapEntry entries[] = {msgmap::onMessage<&NestingWnd::OnCreate>(WM_CREATE)};
    static const MessageMap map{&CWnd::GetThisMessageMap, entries};
    return &map;
  }
};

TEST(Windows, AWindowCreatedInsideAnotherCreationHasItsOwnObject) {
  NestingWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "nesting", 0, 0, 0, 20, 20, nullptr, nullptr));
  EXPECT_EQ(parent.created, 1);
  ASSERT_NE(parent.child.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(parent.m_hWnd), &parent);
  EXPECT_EQ(CWnd::FromHandlePermanent(parent.child.m_hWnd), &parent.child);
  EXPECT_EQ(GetParent(parent.child.m_hWnd), parent.m_hWnd);
  EXPECT_EQ(SendMessageA(parent.child.m_hWnd, kAsk, 3, 0), 6);
  parent.DestroyWindow();
  EXPECT_EQ(parent.child.m_hWnd, nullptr);
}

TEST(Windows, TextTravelsThroughSetTextAndGetText) {
  HWND hwnd = CreateWindowExA(0, AfxRegisterWndClass(0), "first", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Room for three characters and the closing zero, so "first" is cut to "fir" and the returned
  // count leaves the zero out.
  char buffer[4];
  EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "fir");
  SetWindowTextA(hwnd, "second");
  EXPECT_EQ(GetWindowTextLengthA(hwnd), 6);
  // A null class name matches on the title alone. The old title must no longer find the window.
  EXPECT_EQ(FindWindowA(nullptr, "second"), hwnd);
  EXPECT_EQ(FindWindowA(nullptr, "first"), nullptr);
  DestroyWindow(hwnd);
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(Windows, DestroyingAParentDestroysItsChildrenAndDetachesObjects) {
  RecordingWnd parent;
  ASSERT_TRUE(parent.create());
  // For a WS_CHILD window the menu argument carries the control id, here 42, which both lookups
  // below must give back.
  HWND child = CreateWindowExA(0, AfxRegisterWndClass(0), "", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd,
                               reinterpret_cast<HMENU>(42), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetDlgItem(parent.m_hWnd, 42), child);
  EXPECT_EQ(GetDlgCtrlID(child), 42);
  parent.DestroyWindow();
  // The object must forget its handle when the window goes, or later calls through it would use a
  // dead one.
  EXPECT_EQ(parent.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(child));
}

TEST(Windows, TimersPostWmTimerRepeatedly) {
  class TimerWnd : public CWnd {
   public:
    int ticks = 0;
    void OnTimer(UINT_PTR id) {
      if (id == 7) {
        ++ticks;
      }
    }
    const MessageMap* GetMessageMap() const override {
      static constexpr MessageMapEntry entries[] = {msgmap::onTimer<&TimerWnd::OnTimer>()};
      static const MessageMap map{&CWnd::GetThisMessageMap, entries};
      return &map;
    }
  } wnd;
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 0, 0, nullptr, nullptr));
  // Set once with a period of 10 ms; reaching three ticks shows that the timer repeats by itself.
  wnd.SetTimer(7, 10);
  platform::PumpOptions options;
  options.done = [&] { return wnd.ticks >= 3; };
  EXPECT_EQ(platform::pumpMessages(std::chrono::steady_clock::now() + kGenerous, options), platform::PumpResult::Done);
  wnd.KillTimer(7);
}

TEST(Windows, PaintComesWhenTheQueueIsEmptyAndValidationStopsIt) {
  class PaintWnd : public CWnd {
   public:
    int paints = 0;
    void OnPaint() {
      ++paints;
      ValidateRect(nullptr);
    }
    const MessageMap* GetMessageMap() const override {
      static constexpr MessageMapEntry entries[] = {msgmap::onPaint<&PaintWnd::OnPaint>()};
      static const MessageMap map{&CWnd::GetThisMessageMap, entries};
      return &map;
    }
  } wnd;
  // Visible: the system paints no hidden window.
  ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), "", WS_VISIBLE, 0, 0, 20, 20, nullptr, nullptr));
  wnd.Invalidate();
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(wnd.paints, 1);
  EXPECT_FALSE(GetUpdateRect(wnd.m_hWnd, nullptr, FALSE));
}

}  // namespace
