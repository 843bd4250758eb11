#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "platform/sync/Clock.h"
#include "tests/package/PackageTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace {

using namespace std::string_literals;
using testsupport::HandlerWindow;
using testsupport::TestPackage;
using testsupport::hostExists;
using testsupport::readHostFile;
using testsupport::PrintTo;

// Long enough for any setup here to finish; the tests end as soon as the result is there.
constexpr int kGenerous = 10000;

// Compared as whole vectors, so order and count matter as well as content. A check run differs
// from an install only by the leading "/p".
const std::vector<std::string> kCheckSwitches{"/p", "/a", "/l", "/s"};
const std::vector<std::string> kInstallSwitches{"/a", "/l", "/s"};

class SetupExecTest : public testsupport::PackageTest {
 protected:
  // The framework builds a new fixture for each test, so no selected folder or setup folder
  // carries over from another test.
  TestPackage manager;
};

TEST_F(SetupExecTest, AData1FolderWinsOverATopLevelSetup) {
  writeSucceedingSetup("pkg/setup.exe", "top");
  writeSucceedingSetup("pkg/data1/setup.exe", "data1");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kOk);
  EXPECT_EQ(manager.setupFolder(), "C:\\pkg\\data1");
  const auto run = runOf("data1");
  ASSERT_TRUE(run);
  // The script records its own "$0", which shows that the drive path was turned into the host path
  // of this very file.
  EXPECT_EQ(run->program, host("pkg/data1/setup.exe"));
  EXPECT_FALSE(runOf("top"));
}

TEST_F(SetupExecTest, AData1FolderWithoutASetupCannotStart) {
  writeSucceedingSetup("pkg/setup.exe", "top");
  writeFile("pkg/data1/readme.txt", "no setup here");
  manager.select("C:\\pkg");
  // The mere presence of data1 settles the choice. There is no fallback to the working setup above
  // it, and the code differs from the one for a package with neither.
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kSetupNotStarted);
  EXPECT_EQ(manager.setupFolder(), "C:\\pkg\\data1");
  EXPECT_FALSE(runOf("top"));
}

TEST_F(SetupExecTest, NeitherData1NorASetupGives145AndForgetsTheFolder) {
  writeSucceedingSetup("pkg/setup.exe", "top");
  manager.select("C:\\pkg");
  // This first run must succeed and fill the setup folder; otherwise the empty folder checked at
  // the end would prove nothing.
  ASSERT_EQ(manager.SetupExec(1, kGenerous), brisvane::kOk);
  ASSERT_EQ(manager.setupFolder(), "C:\\pkg");

  ASSERT_EQ(unlink(host("pkg/setup.exe").c_str()), 0);
  // A longer name that only begins like the program's must not match.
  writeFile("pkg/SETUP.EXE.txt", "not the program");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kNoSetupProgram);
  EXPECT_EQ(manager.setupFolder(), "");
}

TEST_F(SetupExecTest, TheSetupNameMatchesInAnyCase) {
  writeSucceedingSetup("pkg/Setup.EXE", "mixed");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(0, kGenerous), brisvane::kOk);
  EXPECT_TRUE(runOf("mixed"));
}

// Any flag other than zero asks for a check, which the row with -7 pins down: a test for 1 alone
// would send it the install switches.
struct SwitchRow {
  const char* name;
  int flag;
  std::vector<std::string> switches;
};

class SetupSwitches : public SetupExecTest, public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(SetupSwitches, TheSetupGetsTheSwitchesOfItsRun) {
  writeSucceedingSetup("pkg/setup.exe", "setup");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(GetParam().flag, kGenerous), brisvane::kOk);
  const auto run = runOf("setup");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, GetParam().switches);
}

INSTANTIATE_TEST_SUITE_P(Runs, SetupSwitches,
                         ::testing::Values(SwitchRow{"Check", 1, kCheckSwitches},
                                           SwitchRow{"CheckAnyNonZero", -7, kCheckSwitches},
                                           SwitchRow{"Install", 0, kInstallSwitches}),
                         testsupport::RowName{});

TEST_F(SetupExecTest, AFolderWithBlanksRunsItsOwnSetupAndNothingElse) {
  // Read unquoted, the command line would name "C:\my" with "pkg\setup.exe" as an argument.
  writeSucceedingSetup("my", "decoy");
  // The decoy is a file "my" beside the folder "my pkg", so a command line split at the blank
  // would find a real program to start. Without it a wrong split would merely fail to start.
  writeSucceedingSetup("my pkg/setup.exe", "real");
  manager.select("C:\\my pkg");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kOk);
  EXPECT_FALSE(runOf("decoy"));
  const auto run = runOf("real");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->program, host("my pkg/setup.exe"));
  EXPECT_EQ(run->arguments, kCheckSwitches);
}

TEST_F(SetupExecTest, ASetupInTheData1FolderOfAFolderWithBlanksRunsWithInstallSwitches) {
  writeSucceedingSetup("my pkg/data1/setup.exe", "real");
  manager.select("C:\\my pkg");
  EXPECT_EQ(manager.SetupExec(0, kGenerous), brisvane::kOk);
  const auto run = runOf("real");
  ASSERT_TRUE(run);
  EXPECT_EQ(run->arguments, kInstallSwitches);
}

TEST_F(SetupExecTest, AQuoteInThePathIsNotStarted) {
  // Cut at the quote, the command line would name the program "C:\a".
  writeSucceedingSetup("a", "decoy");
  writeSucceedingSetup("a\" b/setup.exe", "quoted");
  manager.select("C:\\a\" b");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kSetupNotStarted);
  EXPECT_FALSE(runOf("decoy"));
  EXPECT_FALSE(runOf("quoted"));
}

// The content is a std::string because some rows hold NUL bytes. The s suffix on their literals
// keeps what follows the NUL; a plain literal would be cut there.
struct ResultRow {
  const char* name;
  std::string content;
  long result;
};

class ResultText : public SetupExecTest, public ::testing::WithParamInterface<ResultRow> {};

TEST_P(ResultText, DecidesTheOutcome) {
  // The bytes go through a file and cat, not through printf in the script, so NULs and line ends
  // reach the result file unchanged.
  writeFile("result.bin", GetParam().content);
  writeSetup("pkg/setup.exe", "setup", "cat '" + host("result.bin") + "' > installerror.txt");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), GetParam().result);
  EXPECT_FALSE(hostExists(resultFile())) << "the result file is deleted once read";
}

// The text up to the first NUL must equal "success" in any case, with nothing before or after it.
// Line ends are not trimmed, so "success\r\n" fails, while "success\0\r\n" passes because the NUL
// ends the text first.
INSTANTIATE_TEST_SUITE_P(
    Files, ResultText,
    ::testing::Values(ResultRow{"Lower", "success", brisvane::kOk},
                      ResultRow{"Upper", "SUCCESS", brisvane::kOk},
                      ResultRow{"Mixed", "SucCess", brisvane::kOk},
                      ResultRow{"NulThenMore", "success\0garbage"s, brisvane::kOk},
                      ResultRow{"NulWithinTheTenBytes", "success\0\r\n"s, brisvane::kOk},
                      ResultRow{"LineEnd", "success\r\n", brisvane::kSetupFailed},
                      ResultRow{"Newline", "success\n", brisvane::kSetupFailed},
                      ResultRow{"Longer", "successful", brisvane::kSetupFailed},
                      ResultRow{"LongerThanTenBytes", "success and more", brisvane::kSetupFailed},
                      ResultRow{"LeadingBlank", " success", brisvane::kSetupFailed},
                      ResultRow{"Shorter", "succes", brisvane::kSetupFailed},
                      ResultRow{"Failure", "failure: disk full", brisvane::kSetupFailed},
                      ResultRow{"Empty", "", brisvane::kSetupFailed},
                      ResultRow{"LeadingNul", "\0success"s, brisvane::kSetupFailed}),
    testsupport::RowName{});

// A queued message shows whether the wait ran: Delay would dispatch it.
struct TimeOutRow {
  const char* name;
  int timeout;
  bool waited;
};

class TimeOut : public SetupExecTest, public ::testing::WithParamInterface<TimeOutRow> {};

TEST_P(TimeOut, NoResultFailsAndTheSetupIsEndedWithWhatItStarted) {
  writeSetup("pkg/setup.exe", "setup", lingeringSetupBody());
  bool dispatched = false;
  HandlerWindow window([&](UINT message, WPARAM, LPARAM) {
    if (message != WM_APP) return false;
    dispatched = true;
    return true;
  });
  ASSERT_TRUE(PostMessageA(window.hwnd(), WM_APP, 0, 0));
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, GetParam().timeout), brisvane::kSetupFailed);
  EXPECT_EQ(dispatched, GetParam().waited);
  // Ended before the call returned, however far it got.
  for (const pid_t id : lingeringProcesses()) EXPECT_TRUE(hasEnded(id)) << "process " << id;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

INSTANTIATE_TEST_SUITE_P(Limits, TimeOut,
                         ::testing::Values(TimeOutRow{"ZeroTriesOnceWithoutWaiting", 0, false},
                                           TimeOutRow{"NegativeTriesOnceWithoutWaiting", -1, false},
                                           TimeOutRow{"OneWaitsOnce", 1, true}),
                         testsupport::RowName{});

TEST_F(SetupExecTest, AStaleSuccessIsDeletedBeforeTheRun) {
  testsupport::writeHostFile(resultFile(), "success");
  writeSetup("pkg/setup.exe", "setup", lingeringSetupBody());
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, 0), brisvane::kSetupFailed);
  EXPECT_FALSE(hostExists(resultFile()));
}

// An old "success" that stays in place could not be told from a new one, so the failure has to
// come before the start. The setup here would succeed, which makes the missing record the real
// proof.
TEST_F(SetupExecTest, AStaleResultThatCannotBeDeletedStartsNothing) {
  testsupport::writeHostFile(resultFile(), "success");
  ASSERT_EQ(chmod(resultFile().c_str(), 0444), 0);  // read-only: DeleteFileA refuses it
  writeSucceedingSetup("pkg/setup.exe", "setup");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kSetupFailed);
  EXPECT_FALSE(runOf("setup"));
  EXPECT_EQ(readHostFile(resultFile()), "success");
}

TEST_F(SetupExecTest, AFolderInPlaceOfTheResultStartsNothing) {
  // A directory cannot be removed by a file delete, so this takes the same path as a result file
  // that will not go away.
  ASSERT_EQ(mkdir(resultFile().c_str(), 0755), 0);
  writeSucceedingSetup("pkg/setup.exe", "setup");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(0, kGenerous), brisvane::kSetupFailed);
  EXPECT_FALSE(runOf("setup"));
}

// The setup writes "succ", holds the file open until the test releases it, then
// writes "ess" and closes it. Read while held, it would give 146. The release comes
// from a timer inside the wait, well over two poll intervals after "succ" showed.
TEST_F(SetupExecTest, AResultStillOpenForWritingIsNotReadYet) {
  const std::string gate = root().path() + "/gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  writeSetup("pkg/setup.exe", "setup",
             "exec 3>installerror.txt\n"
             "printf 'succ' >&3\n"
             "read go < '" + gate + "'\n"
             "printf 'ess' >&3\n"
             "exec 3>&-");
  // In milliseconds, counted from the first tick that sees "succ" in the file.
  constexpr DWORD kHeldFor = 1200;
  std::optional<DWORD> heldSince;
  bool released = false;
  HandlerWindow window([&](UINT message, WPARAM, LPARAM) {
    // Ticks arrive only when messages are dispatched on this thread, so the release depends on
    // SetupExec pumping them while it waits.
    if (message != WM_TIMER) return false;
    if (!heldSince) {
      if (readHostFile(resultFile()) == "succ") heldSince = GetTickCount();
    } else if (!released && GetTickCount() - *heldSince > kHeldFor) {
      // Open fails until the setup waits on the gate; the next tick tries again.
      const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        // The newline matters: the script's read returns successfully only on a complete line.
        released = write(fd, "go\n", 3) == 3;
        close(fd);
      }
    }
    return true;
  });
  ASSERT_NE(SetTimer(window.hwnd(), 1, 20, nullptr), 0u);
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(1, kGenerous), brisvane::kOk);
  KillTimer(window.hwnd(), 1);
  EXPECT_TRUE(heldSince);
  EXPECT_TRUE(released);
  if (!released) {
    // Let a setup still on the gate finish rather than hang.
    const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
    // Opening and closing without writing gives the script's read an end of file, after which the
    // script runs on to its end.
    if (fd >= 0) close(fd);
  }
}

// A setup that has ended can no longer write its result: its run fails at once,
// not after the two minutes every caller allows.
TEST_F(SetupExecTest, ASetupThatEndsWithoutItsResultFailsAtOnce) {
  writeSetup("pkg/setup.exe", "setup", "exit 0");
  manager.select("C:\\pkg");
  const DWORD before = GetTickCount();
  EXPECT_EQ(manager.SetupExec(0, 120000), brisvane::kSetupFailed);
  EXPECT_LT(GetTickCount() - before, 10000u);
  EXPECT_TRUE(runOf("setup"));
}

// A process the setup left behind may still be writing the result: the run waits
// for the file it holds open.
TEST_F(SetupExecTest, AResultWrittenByAProcessTheSetupLeftBehindCounts) {
  writeSetup("pkg/setup.exe", "setup", "exec 3>installerror.txt\n(sleep 1; printf 'success' >&3) &");
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(0, kGenerous), brisvane::kOk);
}

// At the limit the setup and every process it started are ended before the call
// returns: none of them may write into folders the site restores or deletes next.
TEST_F(SetupExecTest, ASetupThatOutlivesItsLimitLeavesNoProcessBehind) {
  writeSetup("pkg/setup.exe", "setup", lingeringSetupBody());
  manager.select("C:\\pkg");
  EXPECT_EQ(manager.SetupExec(0, 3000), brisvane::kSetupFailed);
  const std::vector<pid_t> started = lingeringProcesses();
  ASSERT_EQ(started.size(), 2u) << "the setup did not get going within its limit";
  for (const pid_t id : started) EXPECT_TRUE(hasEnded(id)) << "process " << id;
}

// A stop request (WM_QUIT) that arrives during the wait ends it at once, ends the
// setup with what it started, and stays posted for the thread's own loop. The
// setup runs in a process group of its own, so the host's Ctrl-C does not reach it.
TEST_F(SetupExecTest, AQuitEndsTheWaitAndTheSetupAndStaysPosted) {
  writeSetup("pkg/setup.exe", "setup", lingeringSetupBody());
  std::vector<pid_t> started;
  pid_t group = 0;
  HandlerWindow window([&](UINT message, WPARAM, LPARAM) {
    if (message != WM_TIMER) return false;
    if (started.empty()) {
      started = lingeringProcesses();
      if (started.size() == 2) {
        group = getpgid(started[0]);
        PostQuitMessage(7);
      } else {
        started.clear();
      }
    }
    return true;
  });
  ASSERT_NE(SetTimer(window.hwnd(), 1, 20, nullptr), 0u);
  manager.select("C:\\pkg");
  const DWORD before = GetTickCount();
  EXPECT_EQ(manager.SetupExec(0, 120000), brisvane::kSetupFailed);
  EXPECT_LT(GetTickCount() - before, 60000u);
  KillTimer(window.hwnd(), 1);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(group, started[0]) << "the setup leads a group of its own";
  EXPECT_NE(group, getpgrp());
  for (const pid_t id : started) EXPECT_TRUE(hasEnded(id)) << "process " << id;
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

struct ReportRow {
  const char* name;
  std::string body;  // of the setup
  int timeout;
  std::string report;  // the start of it; empty for none
};

class SetupReport : public SetupExecTest, public ::testing::WithParamInterface<ReportRow> {};

// A site's log says why its setup failed, in the setup's own words where it left any.
TEST_P(SetupReport, SaysWhyTheRunFailed) {
  writeSetup("pkg/setup.exe", "setup", GetParam().body);
  manager.select("C:\\pkg");
  const long code = manager.SetupExec(0, GetParam().timeout);
  EXPECT_EQ(code == brisvane::kOk, GetParam().report.empty());
  EXPECT_EQ(std::string(manager.GetSetupReport().View()).substr(0, GetParam().report.size()), GetParam().report);
  EXPECT_EQ(manager.GetSetupReport().IsEmpty(), GetParam().report.empty()) << manager.GetSetupReport().View();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SetupReport,
    ::testing::Values(ReportRow{"Success", "printf 'success' > installerror.txt", kGenerous, ""},
                      ReportRow{"TheSetupsOwnWords",
                                "printf 'failure: disk full on D:, 12 MB more are needed' > installerror.txt",
                                kGenerous, "its installerror.txt reads \"failure: disk full on D:, 12 MB more are needed\""},
                      ReportRow{"NoResult", "exit 3", kGenerous, "it ended without writing installerror.txt"},
                      ReportRow{"OutOfTime", "sleep 30", 0, "it wrote no installerror.txt within 0 ms"}),
    testsupport::RowName{});

TEST_F(SetupExecTest, AQuitAlreadyPostedStartsNothingAndStaysPosted) {
  writeSucceedingSetup("pkg/setup.exe", "setup");
  manager.select("C:\\pkg");
  PostQuitMessage(4);
  EXPECT_EQ(manager.SetupExec(0, kGenerous), brisvane::kSetupFailed);
  EXPECT_FALSE(runOf("setup"));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(SetupExecTest, NoFolderSelectedLooksForData1AtTheDriveRootAndFails) {
  // An empty folder joined with "\data1" is a path from the root of the current drive, which is C
  // because the fixture made "C:\work" current.
  EXPECT_EQ(manager.SetupExec(1, 0), brisvane::kSetupNotStarted);
  EXPECT_EQ(manager.setupFolder(), "\\data1");
}

}  // namespace
