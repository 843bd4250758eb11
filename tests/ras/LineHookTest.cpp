// A line's hook: run "up" when a call connects and "down" when it is hung up, and
// never taken from files or programs another user could have written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/ras/LineHook.h"
#include "platform/ras/Ras.h"
#include "platform/ras/RasAdmin.h"
#include "tests/ras/RasTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

// Used both for the line that is set and for the dial, so it is also the second word in each line
// the hook logs: "up 5550100".
constexpr const char* kNumber = "5550100";
// Serves as both user and group in the chown rows. Giving a file away needs root, so those rows
// set needsRoot and are skipped for an ordinary user.
constexpr uid_t kSomeoneElse = 65534;

// Gives each test one device, one entry and a hook script that logs its calls. SetUp sets no line;
// a test does that through setLine, so that it can choose the hook and check the answer.
class LineHook : public MachineRootTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::ras::addDevice({kModem, "modem"}), 0u);
    addEntry(kModem);
    hook_ = root().path() + "/hook";
    log_ = root().path() + "/hook.log";
    // Needs hook_ and log_ already filled in, since the script is written to the one and has the
    // other's path in its text.
    writeHook(0);
  }
  void TearDown() override {
    // Some tests leave a dial listed. A hook that runs here logs after the test has made its
    // checks, so it cannot upset them.
    for (const auto& c : activeConnections()) RasHangUpA(HRASCONN(c.handle));
  }

  // A hook that records its arguments, a line each, and exits with exitCode.
  void writeHook(int exitCode) {
    // The script appends and logs before it exits, so the log keeps the order of the calls and
    // shows a failing hook too: after writeHook(3) a dial still leaves "up 5550100".
    writeHostFile(hook_, "#!/bin/sh\necho \"$1 $2\" >> '" + log_ + "'\nexit " + std::to_string(exitCode) + "\n");
    // Executable, and writable by its owner alone. The refused programs below each start from this
    // accepted state.
    ASSERT_EQ(::chmod(hook_.c_str(), 0755), 0);
  }
  DWORD setLine(const std::string& hook) {
    platform::ras::LineSetting line;
    line.number = kNumber;
    line.answers = "connected";
    // The line answers "connected" with no delay, which leaves the hook to decide how the dial
    // ends.
    line.afterMs = 0;
    line.hook = hook;
    return platform::ras::setLine(line);
  }
  // Dials on this thread: the dial's error, 0 when it connected.
  static DWORD dial(HRASCONN& handle) {
    RASDIALPARAMSA params = dialParams(kNumber);
    // With no notifier the call returns the outcome itself, so the log and the connection table
    // can be read straight after it.
    return RasDialA(nullptr, nullptr, &params, 0, nullptr, &handle);
  }
  // A log that cannot be read counts as empty, so "" stands for a hook that never ran.
  [[nodiscard]] std::string calls() const { return readHostFile(log_).value_or(""); }

  std::string hook_;
  std::string log_;
};

TEST_F(LineHook, ACallThatConnectsBringsTheLineUpAndItsHangUpTakesItDown) {
  ASSERT_EQ(setLine(hook_), 0u);
  HRASCONN handle;
  ASSERT_EQ(dial(handle), 0u);
  EXPECT_EQ(calls(), "up 5550100\n");
  ASSERT_EQ(activeConnections().size(), 1u);
  EXPECT_EQ(activeConnections()[0].state, RASCS_Connected);

  ASSERT_EQ(RasHangUpA(handle), 0u);
  EXPECT_EQ(calls(), "up 5550100\ndown 5550100\n");
  EXPECT_TRUE(activeConnections().empty());
}

TEST_F(LineHook, AHookThatFailsFailsTheDialAndHasNothingToTakeDown) {
  writeHook(3);
  ASSERT_EQ(setLine(hook_), 0u);
  HRASCONN handle;
  EXPECT_EQ(dial(handle), ERROR_HARDWARE_FAILURE);
  // A dial that its hook failed stays listed with its error, and its handle must still be hung up.
  // That hang-up logs no "down", because "up" never succeeded.
  ASSERT_EQ(activeConnections().size(), 1u);
  EXPECT_NE(activeConnections()[0].state, RASCS_Connected);
  EXPECT_EQ(activeConnections()[0].error, ERROR_HARDWARE_FAILURE);

  ASSERT_EQ(RasHangUpA(handle), 0u);
  EXPECT_EQ(calls(), "up 5550100\n");
}

TEST_F(LineHook, ALineWithoutAHookDialsAsBefore) {
  ASSERT_EQ(setLine(""), 0u);
  HRASCONN handle;
  ASSERT_EQ(dial(handle), 0u);
  ASSERT_EQ(RasHangUpA(handle), 0u);
  EXPECT_EQ(calls(), "");
}

struct ProgramRow {
  const char* name;
  // Turns the good hook at path into the case's program; returns the path to name.
  std::string (*arrange)(const std::string& path);
  DWORD error;
  bool needsRoot;
};

// The first three cases return a path other than the hook's and are invalid parameters; AFolder
// cuts the hook's path at its last slash, leaving the root folder. The other four spoil the good
// hook in place and are denied access: 0775 adds group write, 0757 adds write for others, and 0644
// takes execution away.
const ProgramRow kPrograms[] = {
    {"RelativePath", [](const std::string&) { return std::string("hook"); }, ERROR_INVALID_PARAMETER, false},
    {"Missing", [](const std::string& p) { return p + ".missing"; }, ERROR_INVALID_PARAMETER, false},
    {"AFolder", [](const std::string& p) { return p.substr(0, p.rfind('/')); }, ERROR_INVALID_PARAMETER, false},
    {"GroupWritable", [](const std::string& p) { ::chmod(p.c_str(), 0775); return p; }, ERROR_ACCESS_DENIED, false},
    {"OthersWritable", [](const std::string& p) { ::chmod(p.c_str(), 0757); return p; }, ERROR_ACCESS_DENIED, false},
    {"NotExecutable", [](const std::string& p) { ::chmod(p.c_str(), 0644); return p; }, ERROR_ACCESS_DENIED, false},
    {"AnotherUsers", [](const std::string& p) { (void)::chown(p.c_str(), kSomeoneElse, kSomeoneElse); return p; },
     ERROR_ACCESS_DENIED, true},
};

class HookProgram : public LineHook, public ::testing::WithParamInterface<ProgramRow> {};

TEST_P(HookProgram, IsRefusedWhenTheLineIsSetAndWhenItWouldRun) {
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(setLine(hook_), 0u);
  const std::string named = GetParam().arrange(hook_);
  EXPECT_EQ(setLine(named), GetParam().error);
  HRASCONN handle;
  // An unchanged path means the program itself was altered, so the line still names it. Otherwise
  // the line still names the untouched hook.
  if (named == hook_) {
    // Changed after the line was set: the dial checks again and does not run it.
    EXPECT_EQ(dial(handle), ERROR_HARDWARE_FAILURE);
    EXPECT_EQ(calls(), "");
  } else {
    // The refused setting changed nothing: the line keeps its sound hook.
    EXPECT_EQ(dial(handle), 0u);
    EXPECT_EQ(calls(), "up 5550100\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, HookProgram, ::testing::ValuesIn(kPrograms), RowName{});

// Has no error field because each case expects the same refusal, and arrange returns nothing
// because the path stays the same.
struct LinesFileRow {
  const char* name;
  void (*arrange)(const std::string& linesFile);
  bool needsRoot;
};

const LinesFileRow kLinesFiles[] = {
    {"GroupWritable", [](const std::string& f) { ::chmod(f.c_str(), 0620); }, false},
    {"OthersWritable", [](const std::string& f) { ::chmod(f.c_str(), 0602); }, false},
    {"AnotherUsers", [](const std::string& f) { (void)::chown(f.c_str(), kSomeoneElse, kSomeoneElse); }, true},
};

class LinesFile : public LineHook, public ::testing::WithParamInterface<LinesFileRow> {};

TEST_P(LinesFile, ThatAnotherUserCouldHaveWrittenNamesNoHookToRun) {
  if (GetParam().needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(setLine(hook_), 0u);
  // The line must be set first, so that the file exists with a good hook in it. Only its mode or
  // owner then changes, not its content.
  GetParam().arrange(root().path() + "/ras/lines");
  HRASCONN handle;
  EXPECT_EQ(dial(handle), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(activeConnections().empty());
  EXPECT_EQ(calls(), "");
}

INSTANTIATE_TEST_SUITE_P(Files, LinesFile, ::testing::ValuesIn(kLinesFiles), RowName{});

TEST_F(LineHook, AConnectionsFileOthersMayWriteTakesNoHookDown) {
  ASSERT_EQ(setLine(hook_), 0u);
  HRASCONN handle;
  ASSERT_EQ(dial(handle), 0u);
  // Opened up after the dial, so "up" has already run. The hang-up still succeeds but adds no
  // "down" to the log.
  ASSERT_EQ(::chmod((root().path() + "/ras/connections").c_str(), 0666), 0);
  EXPECT_EQ(RasHangUpA(handle), 0u);
  EXPECT_EQ(calls(), "up 5550100\n");
}

}  // namespace
}  // namespace testsupport
