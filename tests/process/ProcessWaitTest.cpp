/*
 * Checks waiting on processes, reading their exit codes, opening them by id and reaping them. Most
 * tests start a script that blocks on a Gate, look at the process while it is certain to be
 * running, then open the gate and wait for the end. The line sent through the gate becomes the
 * script's exit code, so a test chooses the code it expects. The fixture's start() returns handles
 * that close by scope, and several tests depend on exactly when that happens.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "platform/process/ChildReaper.h"
#include "platform/process/Process.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"
#include "tests/process/ProcessTesting.h"
#include "tests/process/RunningProgram.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Gate;
using testsupport::OwnedHandle;
using testsupport::StartedProcess;
using testsupport::PrintTo;

class ProcessWaitTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    testsupport::writeProgram(root().drive() + "/tools/gate.exe", testsupport::kGateProgram);
    // $$ is the shell's own id, so this program ends itself with SIGKILL and needs no gate.
    testsupport::writeProgram(root().drive() + "/tools/kill-self.exe", "kill -9 $$\n");
  }

  // Starts a program that waits at the gate (descriptors inherited, so it gets it).
  static StartedProcess startAtGate(const Gate& gate) {
    // The descriptor number is the script's first argument. It means the same in the child only
    // because start() lets descriptors be inherited.
    return start(R"(C:\tools\gate.exe )" + std::to_string(gate.readFd()));
  }

  static StartedProcess start(const std::string& commandLine) {
    auto line = testsupport::writable(commandLine);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &information)) {
      ADD_FAILURE() << "CreateProcessA failed with " << GetLastError();
      // The empty result has null handles, so callers assert on the process handle before they use
      // it.
      return {};
    }
    return {OwnedHandle(information.hProcess), OwnedHandle(information.hThread), information.dwProcessId};
  }

  // True when the process is no child of ours any more (reaped), looked at without
  // reaping it.
  static bool reaped(DWORD pid) {
    // WNOWAIT leaves an ended child in place and WNOHANG returns at once for a running one; in
    // both cases waitid succeeds and the answer is false. Only ECHILD, no such child, counts as
    // reaped.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
  }
};

TEST_F(ProcessWaitTest, WaitWithALimitTimesOutWhileTheProcessRunsAndEndsWhenItEnds) {
  Gate gate;
  const StartedProcess child = startAtGate(gate);
  ASSERT_NE(child.process.get(), nullptr);
  // A limit of 0 asks for the state without waiting.
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 0), WAIT_TIMEOUT);
  // The steady clock is used because changes to the system time do not affect it.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 200), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);  // never short of its limit
  DWORD code = 0;
  // The call succeeds for a running process too; the code STILL_ACTIVE is what says it has not
  // ended.
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // The script reads this line and exits with it, hence the 7 expected below.
  gate.open("7");
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 0), WAIT_OBJECT_0);  // it stays signalled
  EXPECT_EQ(WaitForSingleObject(child.thread.get(), 0), WAIT_OBJECT_0);   // and so does its thread
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &code));
  EXPECT_EQ(code, 7u);
}

struct ExitCase {
  const char* name;
  const char* commandLine;  // "%G" for the gate's descriptor
  const char* gateLine;
  DWORD expected;
};

class ExitCodes : public ProcessWaitTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, AreKeptOnceTheProcessHasEnded) {
  Gate gate;
  std::string line = GetParam().commandLine;
  // Rows without the marker keep their line as it is; the gate still exists for them but no
  // program reads from it.
  if (const auto at = line.find("%G"); at != std::string::npos) line.replace(at, 2, std::to_string(gate.readFd()));
  const StartedProcess child = start(line);
  ASSERT_NE(child.process.get(), nullptr);
  // Safe for the row whose program never reads: the Gate keeps its own reading end open, so the
  // write cannot raise SIGPIPE.
  gate.open(GetParam().gateLine);
  ASSERT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
  // Starts from a value that no row expects, so a call that succeeded without storing a code would
  // be noticed.
  DWORD code = STILL_ACTIVE;
  ASSERT_TRUE(GetExitCodeProcess(child.process.get(), &code));
  EXPECT_EQ(code, GetParam().expected);
  ASSERT_TRUE(GetExitCodeProcess(child.thread.get(), &code));  // asked again, through the other handle
  EXPECT_EQ(code, GetParam().expected);
}

// A program ended by a signal reports 128 plus the signal number, so SIGKILL, number 9, gives 137.
// An ordinary exit status has eight bits, which makes 255 the highest row.
INSTANTIATE_TEST_SUITE_P(Processes, ExitCodes,
                         ::testing::Values(ExitCase{"Success", R"(C:\tools\gate.exe %G)", "0", 0},
                                           ExitCase{"Failure", R"(C:\tools\gate.exe %G)", "3", 3},
                                           ExitCase{"Highest", R"(C:\tools\gate.exe %G)", "255", 255},
                                           ExitCase{"KilledBySignal", R"(C:\tools\kill-self.exe)", "", 128 + 9}),
                         testsupport::RowName{});

TEST_F(ProcessWaitTest, OpenedHandleOnAChildSharesItsEndAndExitCode) {
  Gate gate;
  const StartedProcess child = startAtGate(gate);
  ASSERT_NE(child.process.get(), nullptr);
  // A second handle made from the id alone, separate from the two that start() returned.
  const OwnedHandle opened(OpenProcess(PROCESS_ALL_ACCESS, TRUE, child.processId));
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(opened.get(), 50), WAIT_TIMEOUT);
  gate.open("42");
  // Whichever handle sees the end first reaps the child; the other sees it too.
  EXPECT_EQ(WaitForSingleObject(opened.get(), 10000), WAIT_OBJECT_0);
  // A limit of 0 is enough here, because the end has already been seen through the other handle.
  EXPECT_EQ(WaitForSingleObject(child.process.get(), 0), WAIT_OBJECT_0);
  for (HANDLE handle : {opened.get(), child.process.get()}) {
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(handle, &code));
    EXPECT_EQ(code, 42u);
  }
}

TEST_F(ProcessWaitTest, OpenedHandleOnAProcessStartedElsewhereSeesItEnd) {
  Gate gate;
  // Started without CreateProcessA. Its exit code is fixed at 5, so the line sent through the gate
  // only releases it.
  testsupport::RunningProgram other(
      {{"/bin/sh", "-c", "read code <&" + std::to_string(gate.readFd()) + "; echo done; exit 5"}});
  ASSERT_TRUE(other.started());
  const OwnedHandle opened(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(other.pid())));
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(opened.get(), 100), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(opened.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  gate.open("0");
  EXPECT_EQ(WaitForSingleObject(opened.get(), 10000), WAIT_OBJECT_0);  // before its parent reaps it
  EXPECT_FALSE(GetExitCodeProcess(opened.get(), &code));               // not ours to know
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // The parent can collect the status only if nobody else has reaped the process, so this shows
  // that the wait above left it alone.
  EXPECT_EQ(other.waitForExit(), 5);  // and its own parent still gets it
}

TEST_F(ProcessWaitTest, OpenProcessFailsForAProcessThatIsGone) {
  // The id is copied out so that it outlives the inner block, whose end closes both handles.
  DWORD gone = 0;
  {
    const StartedProcess child = start(R"(C:\tools\kill-self.exe)");
    ASSERT_NE(child.process.get(), nullptr);
    ASSERT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
    gone = child.processId;
  }
  // The id of an ended, reaped child whose handles are closed names nothing (unless
  // the system has given it to a new process meanwhile).
  if (::kill(static_cast<pid_t>(gone), 0) != 0) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, TRUE, gone), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0);
  // Id 0 is refused outright, with the same error as an id that names nothing.
  EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, TRUE, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessWaitTest, OpenProcessOnAnEndedChildStillHeldGivesItsCode) {
  const StartedProcess child = start(R"(C:\tools\kill-self.exe)");
  ASSERT_NE(child.process.get(), nullptr);
  ASSERT_EQ(WaitForSingleObject(child.process.get(), 10000), WAIT_OBJECT_0);
  // Unlike in the test above, the child's handles are still open, so its id can be opened after
  // its end and still gives the exit code.
  const OwnedHandle opened(OpenProcess(PROCESS_ALL_ACCESS, FALSE, child.processId));
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(opened.get(), &code));
  EXPECT_EQ(code, 128u + 9);
}

TEST_F(ProcessWaitTest, ClosedHandleIsGone) {
  Gate gate;
  StartedProcess child = startAtGate(gate);
  ASSERT_NE(child.process.get(), nullptr);
  // release() gives up ownership, so the destructor will not close this value again after the
  // explicit CloseHandle.
  const HANDLE process = child.process.release();
  EXPECT_TRUE(CloseHandle(process));
  // Closed a second time on purpose: the value must now be refused, here and in the wait and exit
  // code calls below.
  EXPECT_FALSE(CloseHandle(process));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_FAILED);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The thread handle keeps the process; the end is still seen through it.
  gate.open("0");
  EXPECT_EQ(WaitForSingleObject(child.thread.get(), 10000), WAIT_OBJECT_0);
}

TEST_F(ProcessWaitTest, ChildrenWhoseHandlesAreClosedEarlyAreReapedWhenTheyEnd) {
  Gate gate;
  std::vector<DWORD> pids;
  for (int i = 0; i < 3; ++i) {
    // Declared inside the loop, so both handles close at the end of each turn while the program
    // still waits at the gate.
    StartedProcess child = startAtGate(gate);
    ASSERT_NE(child.process.get(), nullptr);
    pids.push_back(child.processId);
  }  // every handle closed while the children still wait
  // Closing the handles must not end or reap a child that is still running.
  for (const DWORD pid : pids) EXPECT_FALSE(reaped(pid)) << pid;
  // The programs that read the pipe's end get an empty code, which the script turns into 0. They
  // see that end because only the reading end is inherited, so no child holds the writing end
  // open.
  gate.open("0");  // each reads the same pipe: one gets the line, the others its end
  // No handle is left to wait on, so the reaper has to collect the children by itself. The limit
  // keeps a child that never ends from hanging the test.
  ASSERT_TRUE(platform::ChildReaper::instance().waitUntilAllReaped(std::chrono::steady_clock::now() + 10s));
  for (const DWORD pid : pids) EXPECT_TRUE(reaped(pid)) << pid;
}

}  // namespace
