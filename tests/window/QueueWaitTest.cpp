#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sync/Event.h"
#include "platform/sync/Wait.h"
#if !defined(_WIN32)
#include "platform/sync/UniqueFd.h"
#include "platform/window/MessageQueue.h"
#endif
#include "platform/window/Pump.h"
#include "platform/window/SentMessageWait.h"
#include "platform/window/Window.h"
#include "tests/support/MessageThread.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/RowName.h"

namespace {

using namespace std::chrono_literals;
using platform::Dispatch;
using Kind = platform::QueueWaitEnd::Kind;
using testsupport::PrintTo;

constexpr auto kGenerous = 10s;
constexpr UINT kNote = WM_USER + 7;

#if !defined(_WIN32)
void writeCounter(int fd) {
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
}
#endif

// What one wait sees: a window of this thread, two events, another thread that can
// send to this one, and on POSIX two descriptors.
struct Scene {
  testsupport::RecordingWindow window;
#if !defined(_WIN32)
  platform::UniqueFd first{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  platform::UniqueFd second{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
#endif
  HANDLE events[2] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  std::thread sender;
  std::atomic<bool> answered{false};

  ~Scene() {
    if (sender.joinable()) sender.join();
    for (HANDLE event : events) CloseHandle(event);
  }
  void sendFromAnotherThread(WPARAM value) {
    const HWND target = window.m_hWnd;
    sender = std::thread([this, target, value] {
      SendMessageA(target, kNote, value, 0);
      answered = true;
    });
  }
};

struct Row {
  const char* name;
  Dispatch dispatch;
  bool keepQuit;
  std::function<void(Scene&)> arrange;
  // Ends the wait from the caller's side; null: only the deadline does.
  std::function<bool(Scene&)> done;
  Kind expected;
  std::size_t index;
  std::function<void(Scene&)> check;
};

class QueueWaitEnds : public ::testing::TestWithParam<Row> {};

TEST_P(QueueWaitEnds, AsTheRowSays) {
  const Row& row = GetParam();
  Scene scene;
  ASSERT_NE(scene.window.m_hWnd, nullptr);
  row.arrange(scene);

  platform::QueueWaitOptions options;
  options.dispatch = row.dispatch;
  options.keepQuit = row.keepQuit;
#if !defined(_WIN32)
  const pollfd descriptors[2] = {{scene.first.get(), POLLIN, 0}, {scene.second.get(), POLLIN, 0}};
  options.descriptors = descriptors;
#endif
  options.handles = scene.events;
  if (row.done) options.done = [&] { return row.done(scene); };

  const bool endsByDeadline = row.expected == Kind::Deadline;
  const auto deadline = std::chrono::steady_clock::now() + (endsByDeadline ? 50ms : kGenerous);
  const platform::QueueWaitEnd end = platform::waitOnQueue(deadline, options);

  EXPECT_EQ(end.kind, row.expected);
  if (row.expected == Kind::Ready || row.expected == Kind::Object) {
    EXPECT_EQ(end.index, row.index);
  }
  if (endsByDeadline) {
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  }
  if (row.check) {
    row.check(scene);
  }
}

bool queued(UINT message, WPARAM* wParam = nullptr) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, message, message, PM_REMOVE)) return false;
  if (wParam != nullptr) *wParam = msg.wParam;
  return true;
}

std::vector<Row> rows() {
  std::vector<Row> table{
        Row{"postedMessageDispatched", Dispatch::All, false,
            [](Scene& s) { PostMessageA(s.window.m_hWnd, kNote, 1, 0); },
            [](Scene& s) { return s.window.count(kNote) == 1; }, Kind::Done, 0,
            [](Scene&) { EXPECT_FALSE(queued(kNote)); }},
        Row{"everyPostedMessageDispatchedBeforeTheDeadline", Dispatch::All, false,
            [](Scene& s) {
              PostMessageA(s.window.m_hWnd, kNote, 1, 0);
              PostMessageA(s.window.m_hWnd, kNote + 1, 2, 0);
            },
            nullptr, Kind::Deadline, 0,
            [](Scene& s) {
              EXPECT_EQ(s.window.numbers(), (std::vector<UINT>{kNote, kNote + 1}));
              EXPECT_FALSE(queued(kNote + 1));
            }},
        Row{"nothingUntilTheDeadline", Dispatch::All, false, [](Scene&) {}, nullptr, Kind::Deadline, 0,
            [](Scene& s) { EXPECT_TRUE(s.window.messages().empty()); }},
        Row{"quitKeptForTheThreadsLoop", Dispatch::All, true, [](Scene&) { PostQuitMessage(3); }, nullptr,
            Kind::Quit, 0,
            [](Scene&) {
              WPARAM code = 0;
              EXPECT_TRUE(queued(WM_QUIT, &code));
              EXPECT_EQ(code, 3u);
            }},
        Row{"quitConsumedWithoutKeepQuit", Dispatch::All, false, [](Scene&) { PostQuitMessage(3); }, nullptr,
            Kind::Deadline, 0, [](Scene&) { EXPECT_FALSE(queued(WM_QUIT)); }},
        Row{"objectTakenLowestIndexFirst", Dispatch::SentOnly, false,
            [](Scene& s) {
              SetEvent(s.events[1]);
              SetEvent(s.events[0]);
            },
            nullptr, Kind::Object, 0,
            [](Scene& s) {
              // Only the object that ended the wait was taken.
              EXPECT_EQ(WaitForSingleObject(s.events[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
              EXPECT_EQ(WaitForSingleObject(s.events[1], 0), static_cast<DWORD>(WAIT_OBJECT_0));
            }},
        Row{"sendToTheWaitingThreadAnsweredPostedLeft", Dispatch::SentOnly, false,
            [](Scene& s) {
              PostMessageA(s.window.m_hWnd, kNote, 1, 0);
              s.sendFromAnotherThread(2);
            },
            [](Scene& s) { return s.window.count(kNote) == 1; }, Kind::Done, 0,
            [](Scene& s) {
              s.sender.join();
              EXPECT_TRUE(s.answered);
              WPARAM value = 0;
              ASSERT_TRUE(queued(kNote, &value));
              EXPECT_EQ(value, 1u);  // the posted one, still queued
            }},
        Row{"reportEndsOnInputAndLeavesItQueued", Dispatch::Report, false,
            [](Scene& s) { PostMessageA(s.window.m_hWnd, kNote, 1, 0); }, nullptr, Kind::Input, 0,
            [](Scene& s) {
              EXPECT_TRUE(s.window.messages().empty());
              EXPECT_TRUE(queued(kNote));
            }},
        Row{"reportCountsAnAnsweredSendAsInput", Dispatch::Report, false,
            [](Scene& s) { s.sendFromAnotherThread(2); }, nullptr, Kind::Input, 0,
            [](Scene& s) { EXPECT_EQ(s.window.count(kNote), 1u); }}};
#if !defined(_WIN32)
  // Descriptors of the caller's own are the POSIX backend's.
  table.push_back(Row{"extraDescriptorReadyByIndex", Dispatch::All, false,
                      [](Scene& s) { writeCounter(s.second.get()); }, nullptr, Kind::Ready, 1, nullptr});
#endif
  return table;
}

INSTANTIATE_TEST_SUITE_P(Table, QueueWaitEnds, ::testing::ValuesIn(rows()), testsupport::RowName{});

// An interceptor sees every removed message first and keeps what it takes from the
// window.
TEST(QueueWait, InterceptedMessagesAreTakenOutOfTheStream) {
  Scene scene;
  PostMessageA(scene.window.m_hWnd, kNote, 1, 0);
  PostMessageA(scene.window.m_hWnd, kNote + 1, 2, 0);
  std::vector<UINT> seen;
  platform::QueueWaitOptions options;
  options.intercept = [&](const MSG& msg) {
    seen.push_back(msg.message);
    return msg.message == kNote;
  };
  options.done = [&] { return scene.window.count(kNote + 1) == 1; };
  EXPECT_EQ(platform::waitOnQueue(std::chrono::steady_clock::now() + kGenerous, options).kind, Kind::Done);
  EXPECT_EQ(seen, (std::vector<UINT>{kNote, kNote + 1}));
  EXPECT_EQ(scene.window.numbers(), (std::vector<UINT>{kNote + 1}));
}

// SendMessageTimeoutA's outcomes, each against a window of another thread.
constexpr UINT kAnswer = WM_USER + 20;
constexpr UINT kDestroySelf = WM_USER + 21;

LRESULT answeringProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kAnswer) return 41;
  if (message == kDestroySelf) {
    DestroyWindow(hwnd);
    return 42;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* answeringClass() {
  static const bool registered = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &answeringProc;
    wc.lpszClassName = "QueueWaitAnswering";
    return RegisterClassA(&wc) != 0;
  }();
  (void)registered;
  return "QueueWaitAnswering";
}

// Hidden and top-level: the system makes no child without a parent.
HWND createAnsweringWindow() {
  return CreateWindowExA(0, answeringClass(), "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST(SendMessageTimeout, AnsweredGivesTheHandlersResult) {
  testsupport::MessageThread other;
  HWND target = nullptr;
  other.run([&] { target = createAnsweringWindow(); });
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutA(target, kAnswer, 0, 0, SMTO_NORMAL, 10000, &result), 1);
  EXPECT_EQ(result, 41u);
}

TEST(SendMessageTimeout, AnsweredAlsoWhenTheHandlerDestroyedItsWindow) {
  testsupport::MessageThread other;
  HWND target = nullptr;
  other.run([&] { target = createAnsweringWindow(); });
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutA(target, kDestroySelf, 0, 0, SMTO_NORMAL, 10000, &result), 1);
  EXPECT_EQ(result, 42u);
  EXPECT_FALSE(IsWindow(target));
}

TEST(SendMessageTimeout, TimesOutOnAThreadThatDoesNotHandleItsMessages) {
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HWND target = nullptr;
  HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread busy([&] {
    target = createAnsweringWindow();
    SetEvent(created);
    WaitForSingleObject(release, INFINITE);  // not pumping: the message waits
  });
  ASSERT_EQ(WaitForSingleObject(created, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD_PTR result = 7;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(SendMessageTimeoutA(target, kAnswer, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
  // What *result holds then is no answer: the system clears it, the POSIX backend
  // leaves it.
  SetEvent(release);
  busy.join();
  CloseHandle(release);
  CloseHandle(created);
}

TEST(SendMessageTimeout, UnansweredWhenTheTargetThreadEnds) {
  HWND target = nullptr;
  HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread ending([&] {
    target = createAnsweringWindow();
#if defined(_WIN32)
    SetEvent(created);
    // Ends, without handling it, once the send arrives: the system's wait for a sent
    // message leaves it unhandled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE);
#else
    auto queue = platform::MessageQueue::current();
    queue->drainWake();
    SetEvent(created);
    // Ends, without handling it, once something (the send) arrives on its queue.
    pollfd wake{queue->wakeFd(), POLLIN, 0};
    ::poll(&wake, 1, 10000);
#endif
  });
  ASSERT_EQ(WaitForSingleObject(created, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  LRESULT result = 7;
  EXPECT_EQ(platform::sendMessageUntil(target, kAnswer, 0, 0, std::chrono::steady_clock::now() + kGenerous, &result),
            platform::SendEnd::Unanswered);
  EXPECT_EQ(result, 0);
  ending.join();
  DWORD_PTR answer = 7;
  EXPECT_EQ(SendMessageTimeoutA(target, kAnswer, 0, 0, SMTO_NORMAL, 10000, &answer), 0);
}

TEST(WaitAnsweringSentMessages, AnswersWhatIsSentMeanwhileAndEndsOnTheSignalledObject) {
  Scene s;
  s.window.onMessage = [&s](UINT message, WPARAM) {
    if (message == kNote) SetEvent(s.events[1]);
  };
  s.sendFromAnotherThread(4);
  EXPECT_EQ(platform::waitAnsweringSentMessages(s.events, std::chrono::steady_clock::now() + kGenerous), 1U);
  EXPECT_EQ(s.window.count(kNote), 1U);
}

TEST(WaitAnsweringSentMessages, GivesTheSpanSizeWhenTheDeadlinePassesFirst) {
  Scene s;
  EXPECT_EQ(platform::waitAnsweringSentMessages(s.events, platform::deadlineAfter(20)), 2U);
}

}  // namespace
