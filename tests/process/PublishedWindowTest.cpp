// Windows shared between processes: the brisvane app as the site's running
// application, and this test program itself started a second time as a helper
// that owns a published window (PublishedWindowHelper below).

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Thread.h"
#include "platform/sync/UniqueFd.h"
#include "platform/sync/Wait.h"
#include "platform/window/Window.h"
#include "platform/window/shared/EndpointSocket.h"
#include "platform/window/shared/ProcessIdentity.h"
#include "platform/window/shared/Publication.h"
#include "platform/window/shared/Publishing.h"
#include "tests/process/ProcessTesting.h"
#include "tests/process/RunningProgram.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/RunProgram.h"  // brisvaneBinary
#include "tests/support/TempRoot.h"

// Checks that a window owned by one process can be found by title, queried, messaged and closed
// from another, with the windows folder under the test's machine root as the meeting point. An
// owner is started and announces itself with a line of output or a file in that folder;
// FindWindowA then turns its title into a handle, and the tests judge answers, output, exit codes
// and the files left behind. The clean-up tests write publications or endpoint files by hand and
// rely on a FindWindowA call to remove the stale ones. Watchdogs bound the time for which a
// blocking send can hold up a run.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using testsupport::OwnedHandle;
using testsupport::RunningProgram;
using testsupport::PrintTo;

constexpr UINT kCloseRequest = WM_USER + 712;  // 1736, the site's request to close

// What the helper's window answers.
constexpr UINT kAdd = WM_USER + 1;          // wParam + lParam, when run on the window's own thread
constexpr UINT kThreadId = WM_USER + 2;     // the thread that runs the procedure
constexpr UINT kDieAbruptly = WM_USER + 3;  // ends the process at once, unanswered
constexpr UINT kExit = WM_USER + 4;         // exit(): the process ends through its static destructors
constexpr UINT kCallBack = WM_USER + 5;     // sends kPing to the caller's window, answers its result + 1
constexpr UINT kRecordPost = WM_USER + 6;   // prints the posted value
constexpr UINT kPing = WM_USER + 7;         // answered by the test's own window

// Environment variables that carry the two titles from HelperProcess::SetUp to the restarted
// program. Without the first, ServeWindow skips itself, so running the disabled tests by hand does
// not end in an endless message loop.
constexpr const char* kHelperTitle = "BRISVANE_HELPER_TITLE";
constexpr const char* kHelperCaller = "BRISVANE_HELPER_CALLER";

void sayLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // The reader waits for whole lines while this process keeps running, and _exit in the
  // kDieAbruptly case flushes no stdio buffers, so a line left in the buffer would come late or be
  // lost.
  std::fflush(stdout);
}

// Hands the name back so that registration can sit inside the CreateWindowExA argument list. The
// result of RegisterClassA is not looked at here; the callers check the window they get instead.
const char* registeredClass(const char* name, WNDPROC procedure) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);
  return name;
}

// Runs in the helper process and answers the test's messages. The cases that print leave evidence
// in the output where the sender gets no usable result: a post has no answer, and a dying process
// gives none.
LRESULT helperProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const DWORD ownThread = GetCurrentThreadId();  // the procedure's first call is on its own thread
  switch (message) {
    case kAdd:
      // Yields -1 on a foreign thread, which differs from the sums the tests expect (42, -7 and
      // 2), so a procedure run on the wrong thread shows up as a wrong result.
      return GetCurrentThreadId() == ownThread ? static_cast<LRESULT>(wParam) + lParam : -1;
    case kThreadId:
      return static_cast<LRESULT>(GetCurrentThreadId());
    // Skips static destructors and exit handlers, so nothing in the helper gets a chance to
    // withdraw its window. The status 3 is what the matching DeathCase expects.
    case kDieAbruptly:
      sayLine("helper: dying");
      ::_exit(3);
    case kExit:
      sayLine("helper: exiting");
      // Does not return, so the sender is still waiting for an answer while the static destructors
      // run.
      std::exit(0);
    // Sends back to the process whose own send is still unanswered. With callerProcedure answering
    // 77 the result is 78; -1 means that no window with the caller's title was found.
    case kCallBack: {
      HWND caller = FindWindowA(nullptr, std::getenv(kHelperCaller));
      return caller == nullptr ? -1 : SendMessageA(caller, kPing, 0, 0) + 1;
    }
    case kRecordPost:
      sayLine("helper: posted " + std::to_string(wParam));
      return 0;
    // Goes on to DefWindowProcA as usual; the printed line is what MessagesWithPointersDoNotCross
    // searches the output for.
    case WM_SETTEXT:
    case WM_GETTEXT:
      sayLine("helper: a pointer message arrived");  // it must not
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Not a test of its own: the body of the helper process, run only when this
// program is started again by HelperProcess below.
TEST(PublishedWindowHelper, DISABLED_ServeWindow) {
  const char* title = std::getenv(kHelperTitle);
  if (title == nullptr) GTEST_SKIP() << "run by the published window tests only";
  // Comes before the window is created, so that the window exists with publishing already on.
  platform::enablePublishing();
  HWND hwnd = CreateWindowExA(0, registeredClass("BrisvaneTestHelper", &helperProcedure), title, 0, 0, 0, 10, 10,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SendMessageA(hwnd, kThreadId, 0, 0);  // fixes the procedure's own thread
  // Printed once the titled window exists, which lets SetUp look it up a single time instead of
  // polling.
  sayLine("helper: ready");
  // GetMessageA also runs messages sent from elsewhere while it waits; posted ones such as
  // kRecordPost come back from it and reach the procedure through DispatchMessageA.
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
}

// Follows the kernel's link to the running executable, which does not depend on argv[0] or the
// current folder. With the error_code overload a failure gives an empty string rather than an
// exception.
std::string thisProgram() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

class PublishedWindowTest : public testsupport::MachineRootTest {
 protected:
  // The test process publishes too: its own windows must be findable from the helper in the
  // kCallBack test, and their files are checked in the withdrawal test.
  void SetUp() override { platform::enablePublishing(); }

  [[nodiscard]] std::string windowsFolder() const { return root().path() + "/windows"; }

  // A title no other test run shares.
  [[nodiscard]] static std::string uniqueTitle(const std::string& what) {
    // The process id separates simultaneous runs and the test name separates tests in one run, as
    // in "Stubborn application 4242 AppThatIgnoresTheRequestOutlastsAWaitWithALimit".
    return what + " " + std::to_string(::getpid()) + " " +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // The entries of the windows folder that belong to a process.
  [[nodiscard]] std::vector<std::string> entriesOf(pid_t pid) const {
    std::vector<std::string> entries;
    const std::string prefix = std::to_string(pid);
    std::error_code error;
    // If the folder cannot be opened, the error_code overload gives an end iterator and the result
    // is empty, the same as for a folder without entries of that process.
    for (const auto& entry : std::filesystem::directory_iterator(windowsFolder(), error)) {
      const std::string name = entry.path().filename().string();
      // The separator after the number matters: for process 12 a bare prefix test would also take
      // in the entries of process 123.
      if (name.starts_with(prefix + "-") || name.starts_with(prefix + ".")) entries.push_back(name);
    }
    return entries;
  }

  // Waits (on the folder's changes, never by sleeping) until a window of that title
  // is published by another process.
  [[nodiscard]] HWND waitForWindow(const std::string& title, std::chrono::milliseconds limit = 10s) const {
    ::mkdir(windowsFolder().c_str(), 0700);
    // The folder is made first because inotify cannot watch a path that does not exist.
    // IN_NONBLOCK is what ends the draining loop below: once the queue is empty, read returns -1
    // instead of blocking.
    const platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // The watch is in place before the first lookup. A window published between a lookup and the
    // poll has then already queued an event, so the poll returns at once instead of missing it.
    // The two event kinds cover files renamed into the folder and files written in place.
    if (!watch || ::inotify_add_watch(watch.get(), windowsFolder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
      ADD_FAILURE() << "cannot watch " << windowsFolder();
      return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (HWND found = FindWindowA(nullptr, title.c_str())) return found;
      // Rounded up, so that 0.4 ms left still means a poll of 1 ms. Truncation would make it 0 and
      // give up before the deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return nullptr;
      pollfd fd{watch.get(), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
      char events[4096];
      // The events themselves are not examined, since any change leads to a fresh lookup. They
      // must still be read, because poll keeps reporting a descriptor with unread data and the
      // loop would spin.
      while (::read(watch.get(), events, sizeof events) > 0) {
      }
    }
  }

  static RunningProgram startApp(const std::vector<std::string>& options) {
    std::vector<std::string> argv{testsupport::brisvaneBinary(), "app"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunningProgram({argv});
  }
};

// One row of AppCloses; the delay is kept as text because it goes straight onto the command line
// after --close-delay.
struct CloseCase {
  const char* name;
  const char* delay;
};

class AppCloses : public PublishedWindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AppCloses, FoundByTitleFromAnotherProcessAndEndsOnRequest) {
  const std::string title = uniqueTitle("Site application");
  RunningProgram app = startApp({"--title", title, "--close-delay", GetParam().delay});
  ASSERT_TRUE(app.started());
  // SendMessageA takes no time limit, so an application that stopped answering would block the
  // test without this bound of 20 seconds.
  testsupport::Watchdog watchdog(app.pid(), 20s);
  const auto running = app.waitForLine("app: running");
  ASSERT_TRUE(running) << app.output();
  // waitForLine is given a fragment and returns the whole line without its newline, so the title
  // and process id in it can be compared exactly here and the line reused for the output check
  // below.
  EXPECT_EQ(*running, "app: running as \"" + title + "\" (pid " + std::to_string(app.pid()) + ")");

  HWND window = FindWindowA(nullptr, title.c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  char text[256] = {};
  // The returned length leaves out the terminating null, so it equals the title's size; the buffer
  // has to be longer than the title for that to hold.
  EXPECT_EQ(GetWindowTextA(window, text, sizeof text), static_cast<int>(title.size()));
  EXPECT_EQ(text, title);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(window, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(app.pid()));
  // Opened while the application still runs, so that its end can be waited for through the handle
  // after the close request.
  const OwnedHandle process(OpenProcess(PROCESS_ALL_ACCESS, TRUE, pid));
  ASSERT_NE(process.get(), nullptr);

  SendMessageA(window, kCloseRequest, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(app.waitForExit(), 0);
  // Compares the entire output, so any extra line, such as a warning during shutdown, fails the
  // test.
  EXPECT_EQ(app.output(), *running + "\napp: closed\n");
  EXPECT_EQ(FindWindowA(nullptr, title.c_str()), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(entriesOf(app.pid()).empty());  // it took its publication and endpoint along
}

INSTANTIATE_TEST_SUITE_P(App, AppCloses,
                         ::testing::Values(CloseCase{"AtOnce", "0"}, CloseCase{"AfterADelay", "300"}),
                         testsupport::RowName{});

TEST_F(PublishedWindowTest, AppThatIgnoresTheRequestOutlastsAWaitWithALimit) {
  const std::string title = uniqueTitle("Stubborn application");
  RunningProgram app = startApp({"--title", title, "--ignore-close"});
  ASSERT_TRUE(app.started());
  testsupport::Watchdog watchdog(app.pid(), 20s);
  ASSERT_TRUE(app.waitForLine("app: running")) << app.output();
  HWND window = FindWindowA(nullptr, title.c_str());
  ASSERT_NE(window, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const OwnedHandle process(OpenProcess(PROCESS_ALL_ACCESS, TRUE, pid));
  ASSERT_NE(process.get(), nullptr);

  SendMessageA(window, kCloseRequest, 0, 0);
  // Shows that the request was received and turned down. Without this, the timeout that follows
  // could merely mean that the message had not been handled yet.
  EXPECT_TRUE(app.waitForLine("ignored")) << app.output();
  EXPECT_EQ(WaitForSingleObject(process.get(), 300), WAIT_TIMEOUT);
  EXPECT_EQ(FindWindowA(nullptr, title.c_str()), window);  // the same handle when found again

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);  // ends cleanly all the same
  EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(app.waitForExit(), 0);
  // Only the ending is compared, because the line about the ignored request comes earlier in the
  // same output.
  EXPECT_TRUE(app.output().ends_with("app: closed\n")) << app.output();
  EXPECT_EQ(FindWindowA(nullptr, title.c_str()), nullptr);
}

TEST_F(PublishedWindowTest, AppStartedByCreateProcessSharesTheMachine) {
  const std::string title = uniqueTitle("Started application");
  // The child is to get the machine root from CreateProcessA, not from inheriting it.
  const std::string savedRoot = std::getenv("BRISVANE_ROOT");
  ::unsetenv("BRISVANE_ROOT");
  // CreateProcessA may write to its command line, hence the writable buffer. The quotes keep a
  // path or a title with spaces together as one argument.
  auto line = testsupport::writable("\"" + testsupport::brisvaneBinary() + "\" app --title \"" + title + "\"");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  // The variable is put back right after this call and before the assertion, since a failing
  // ASSERT returns at once and would leave the later tests without their root.
  const BOOL created =
      CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information);
  ::setenv("BRISVANE_ROOT", savedRoot.c_str(), 1);
  ASSERT_TRUE(created) << GetLastError();
  const OwnedHandle process(information.hProcess);
  const OwnedHandle thread(information.hThread);
  testsupport::Watchdog watchdog(static_cast<pid_t>(information.dwProcessId), 20s);

  // This child is not a RunningProgram whose output could be read for a ready line, so its
  // appearance in the windows folder is the signal.
  HWND window = waitForWindow(title);
  ASSERT_NE(window, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  EXPECT_EQ(pid, information.dwProcessId);
  SendMessageA(window, kCloseRequest, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  // Starts as a value other than 0, so a call that left it untouched could not pass for a clean
  // exit.
  DWORD code = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u);
}

// This program started again as a helper that owns a published window.
class HelperProcess : public PublishedWindowTest {
 protected:
  // The order matters: the titles must exist before the child is given them, the watchdog needs
  // the child's id, and the lookup works only after the ready line. An ASSERT that fails here
  // leaves window_ null.
  void SetUp() override {
    PublishedWindowTest::SetUp();
    title_ = uniqueTitle("Helper window");
    callerTitle_ = uniqueTitle("Caller window");
    // The filter selects the one serving test, and the extra flag is needed because gtest skips
    // DISABLED_ tests otherwise. The gtest variables named last concern this run: an inherited
    // output setting would make the child write a report too, and inherited sharding could leave
    // it without its only test.
    helper_.emplace(testsupport::ProgramStart{
        {thisProgram(), "--gtest_filter=PublishedWindowHelper.DISABLED_ServeWindow", "--gtest_also_run_disabled_tests"},
        {{kHelperTitle, title_}, {kHelperCaller, callerTitle_}},
        {"GTEST_OUTPUT", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"}});
    ASSERT_TRUE(helper_->started());
    watchdog_.emplace(helper_->pid(), 20s);
    ASSERT_TRUE(helper_->waitForLine("helper: ready")) << helper_->output();
    window_ = FindWindowA(nullptr, title_.c_str());
    ASSERT_NE(window_, nullptr);
  }

  std::string title_;
  // Names no window until the kCallBack test creates one; the other tests leave it unused.
  std::string callerTitle_;
  void TearDown() override {
    // Empty when SetUp stopped before starting the watchdog. The check matters because a send
    // whose owner dies returns 0, a result that several tests expect, so a hang broken by the kill
    // could otherwise look like a proper answer.
    if (watchdog_) {
      EXPECT_FALSE(watchdog_->fired()) << "the helper had to be killed: a send hung";
    }
  }

  std::optional<RunningProgram> helper_;
  std::optional<testsupport::Watchdog> watchdog_;  // goes before the helper
  HWND window_ = nullptr;
};

TEST_F(HelperProcess, SendIsHandledOnTheWindowsOwnThreadAndReturnsItsResult) {
  EXPECT_EQ(SendMessageA(window_, kAdd, 40, 2), 42);
  // A negative lParam shows that the sign survives both ways: 0 + -7 comes back as -7, not as a
  // large positive number.
  EXPECT_EQ(SendMessageA(window_, kAdd, 0, -7), -7);
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(window_, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(helper_->pid()));
  // The thread id recorded for the window and the one the procedure sees while running must agree.
  EXPECT_EQ(static_cast<DWORD>(SendMessageA(window_, kThreadId, 0, 0)), thread);
  EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(HelperProcess, PostedMessageReachesTheWindow) {
  EXPECT_TRUE(PostMessageA(window_, kRecordPost, 9, 0));
  // A post returns before it is handled, so the helper's printed line, with the posted 9 in it, is
  // the proof of arrival.
  EXPECT_EQ(helper_->waitForLine("helper: posted"), "helper: posted 9");
}

TEST_F(HelperProcess, MessagesWithPointersDoNotCross) {
  char buffer[64] = "unchanged";
  // The pointer would mean nothing in the helper's address space. A refused send gives 0 and
  // leaves the buffer alone, and a refused post gives FALSE.
  EXPECT_EQ(SendMessageA(window_, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer)), 0);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(SendMessageA(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("other")), 0);
  EXPECT_FALSE(PostMessageA(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("other")));
  EXPECT_EQ(SendMessageA(window_, kAdd, 1, 1), 2);  // still there, still answering
  EXPECT_EQ(FindWindowA(nullptr, title_.c_str()), window_);
  EXPECT_EQ(helper_->output().find("pointer message"), std::string::npos);
}

// The 77 is arbitrary but distinct: the helper adds 1, so 78 can only come from a completed round
// trip.
LRESULT callerProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return message == kPing ? 77 : DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(HelperProcess, CallerHandlesMessagesSentToItWhileItWaitsForTheAnswer) {
  // Created on the thread that is about to send, under the title the helper looks for. That thread
  // sits inside SendMessageA when kPing arrives and has to run this procedure there; otherwise
  // both sides would wait for each other.
  HWND caller = CreateWindowExA(0, registeredClass("BrisvaneTestCaller", &callerProcedure), callerTitle_.c_str(), 0,
                                0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(caller, nullptr);
  // The helper's window sends back to this thread's window before it answers.
  EXPECT_EQ(SendMessageA(window_, kCallBack, 0, 0), 78);
  DestroyWindow(caller);
}

// One way for the helper to end in the middle of a message: what to send, the line it prints just
// before, and the status it must leave.
struct DeathCase {
  const char* name;
  UINT message;
  const char* lastWords;
  int exitCode;
};

class HelperDies : public HelperProcess, public ::testing::WithParamInterface<DeathCase> {};

TEST_P(HelperDies, SenderGetsZeroWhenTheOwnerEndsBeforeAnswering) {
  EXPECT_EQ(SendMessageA(window_, GetParam().message, 0, 0), 0);
  EXPECT_TRUE(helper_->waitForLine(GetParam().lastWords)) << helper_->output();  // it did get the message
  // Waits for the real end before the checks below, which concern a process that is gone.
  EXPECT_EQ(helper_->waitForExit(), GetParam().exitCode);
  EXPECT_FALSE(IsWindow(window_));
  // A live helper would answer 1 + 1 = 2, so 0 shows that the old handle no longer reaches anyone.
  EXPECT_EQ(SendMessageA(window_, kAdd, 1, 1), 0);
  // A publication left behind by a process that died is ignored and cleaned up.
  EXPECT_EQ(FindWindowA(nullptr, title_.c_str()), nullptr);
  EXPECT_TRUE(entriesOf(helper_->pid()).empty());
}

INSTANTIATE_TEST_SUITE_P(Helper, HelperDies,
                         ::testing::Values(DeathCase{"Abruptly", kDieAbruptly, "helper: dying", 3},
                                           DeathCase{"ThroughExit", kExit, "helper: exiting", 0}),
                         testsupport::RowName{});

// Publications that name no live window: each must be ignored and deleted, with
// its endpoint unless that endpoint is this live process's own.
struct StaleCase {
  const char* name;
  // A function rather than a value, so that the identity is made when the test runs; endedProcess
  // starts a real process, which has no place in building the table.
  platform::ProcessIdentity (*owner)();
  bool endpointRemains;
};

// Gives the identity of a process that really ran and is gone. The start time is read before
// waitpid, because reaping removes the process's entry; if it ended too quickly to be read, 1 is
// used. A failed spawn gives a default identity.
platform::ProcessIdentity endedProcess() {
  pid_t pid = -1;
  char program[] = "/bin/true";
  char* argv[] = {program, nullptr};
  if (::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return {};
  const auto started = platform::ProcessIdentity::startTimeOf(pid);  // none once it is a zombie
  ::waitpid(pid, nullptr, 0);
  return {pid, started.value_or(1)};
}

// An identity is a process id together with a start time. Moving the time by one keeps a live id
// but describes a different process.
platform::ProcessIdentity thisProcessStartedAtAnotherTime() {
  auto self = platform::ProcessIdentity::current();
  self.startTime += 1;
  return self;
}

// Process 1 is alive throughout but is not this process, so the id alone would pass for a live
// owner; the changed start time must rule it out.
platform::ProcessIdentity firstProcessStartedAtAnotherTime() {
  return {1, platform::ProcessIdentity::startTimeOf(1).value_or(0) + 1};
}

// This very process, for a window it does not publish (as when a thread ended
// without destroying its window).
platform::ProcessIdentity thisProcess() { return platform::ProcessIdentity::current(); }

class StalePublications : public PublishedWindowTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StalePublications, AreIgnoredAndRemoved) {
  ASSERT_TRUE(platform::preparePrivateFolder(windowsFolder()));
  platform::Publication ghost;
  ghost.owner = GetParam().owner();
  ghost.threadId = static_cast<DWORD>(ghost.owner.pid);
  ghost.window = 0x7ff0;  // never a handle of this process's table
  ghost.endpoint = platform::endpointName(ghost.owner, 9);
  ghost.title = uniqueTitle("Ghost");
  ASSERT_TRUE(platform::writePublication(windowsFolder(), ghost));
  // An ordinary empty file under the endpoint's name is enough, as the test is about which names
  // are removed and needs no listening socket.
  testsupport::writeHostFile(windowsFolder() + "/" + ghost.endpoint, "");
  // This lookup also does the cleaning: it must skip the ghost although the title matches, and
  // remove its files on the way.
  EXPECT_EQ(FindWindowA(nullptr, ghost.title.c_str()), nullptr);
  EXPECT_FALSE(testsupport::hostExists(windowsFolder() + "/" + ghost.fileName()));
  EXPECT_EQ(testsupport::hostExists(windowsFolder() + "/" + ghost.endpoint), GetParam().endpointRemains);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, StalePublications,
    ::testing::Values(StaleCase{"ProcessThatEnded", &endedProcess, false},
                      StaleCase{"ThisIdOfAnEarlierProcess", &thisProcessStartedAtAnotherTime, false},
                      StaleCase{"LiveIdOfAnEarlierProcess", &firstProcessStartedAtAnotherTime, false},
                      StaleCase{"ThisProcessForAWindowItDoesNotPublish", &thisProcess, true}),
    testsupport::RowName{});

TEST_F(PublishedWindowTest, EndpointsLeftByProcessesThatEndedAreRemoved) {
  ASSERT_TRUE(platform::preparePrivateFolder(windowsFolder()));
  // No publication mentions these endpoints, so the ended process's file has to be recognised from
  // its own name.
  const std::string ended = platform::endpointName(endedProcess(), 1);
  const std::string live = platform::endpointName(platform::ProcessIdentity::current(), 99);
  const std::string other = "notes.sock";
  for (const auto& name : {ended, live, other}) testsupport::writeHostFile(windowsFolder() + "/" + name, "");
  // The title belongs to no window; the call is made for its clean-up of the folder.
  EXPECT_EQ(FindWindowA(nullptr, uniqueTitle("Nobody").c_str()), nullptr);
  EXPECT_FALSE(testsupport::hostExists(windowsFolder() + "/" + ended));
  EXPECT_TRUE(testsupport::hostExists(windowsFolder() + "/" + live));
  EXPECT_TRUE(testsupport::hostExists(windowsFolder() + "/" + other));  // not an endpoint's name
}

TEST_F(PublishedWindowTest, WindowsAreWithdrawnWhenDestroyedRetitledOrTheirThreadEnds) {
  const char* className = registeredClass("BrisvaneTestPlain", &DefWindowProcA);
  const std::string title = uniqueTitle("Own window");
  HWND window = CreateWindowExA(0, className, title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Built just to work out the file name. The thread, title and endpoint are left blank because
  // the name does not depend on them, which is also why the path stays valid after the window is
  // renamed below.
  const std::string file = platform::Publication{platform::ProcessIdentity::current(), 0,
                                                 reinterpret_cast<UINT_PTR>(window), "", ""}
                               .fileName();
  const std::string path = windowsFolder() + "/" + file;
  ASSERT_TRUE(testsupport::hostExists(path));
  const auto published = platform::readPublication(path);
  ASSERT_TRUE(published);
  EXPECT_EQ(published->title, title);
  EXPECT_EQ(published->threadId, GetCurrentThreadId());
  EXPECT_EQ(testsupport::hostMode(windowsFolder()), 0700);

  // The window itself lives on, so giving it a title again publishes it under the same file.
  SetWindowTextA(window, "");  // untitled: not published
  EXPECT_FALSE(testsupport::hostExists(path));
  SetWindowTextA(window, "Renamed");
  EXPECT_EQ(platform::readPublication(path)->title, "Renamed");
  DestroyWindow(window);
  EXPECT_FALSE(testsupport::hostExists(path));

  std::string threadFile;
  // The thread writes threadFile and the test reads it after join, so the two do not race. Its
  // window must be withdrawn by the time join returns, as the file is checked straight afterwards
  // without waiting.
  std::thread owner([&] {
    HWND left = CreateWindowExA(0, className, "Left behind", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    threadFile = platform::Publication{platform::ProcessIdentity::current(), 0, reinterpret_cast<UINT_PTR>(left),
                                       "", ""}
                     .fileName();
    EXPECT_TRUE(testsupport::hostExists(windowsFolder() + "/" + threadFile));
  });  // ends without destroying its window
  owner.join();
  EXPECT_FALSE(testsupport::hostExists(windowsFolder() + "/" + threadFile));
  EXPECT_TRUE(entriesOf(::getpid()).empty());  // nothing published: the endpoint went too
}

}  // namespace
