/*
 * Runs the program's path command as a child process and checks what it prints. The child finds
 * its machine root through the environment, either as inherited from the test process or as set by
 * a test. The tests cover both directions of conversion, the order in which the variables count,
 * and the failure when no path is given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/fs/PathMapping.h"
#include "tests/support/RowName.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::PrintTo;

using PathCommandTest = testsupport::MachineRootTest;

// The program and the command's name go in front of the arguments and replace any argv in run; its
// other settings, such as the environment, are passed on.
ProgramResult path(std::vector<std::string> arguments, ProgramRun run = {}) {
  arguments.insert(arguments.begin(), {testsupport::brisvaneBinary(), "path"});
  run.argv = std::move(arguments);
  return testsupport::runProgram(run);
}

TEST_F(PathCommandTest, ConvertsBothWaysOnTheInheritedRoot) {
  const ProgramResult host = path({"C:\\TmpDown\\setup.exe"});
  ASSERT_EQ(host.exitCode, 0) << host.err;
  EXPECT_EQ(host.out, root().drive() + "/TmpDown/setup.exe\n");
  const ProgramResult windows = path({"--windows", root().drive() + "/TmpDown/setup.exe"});
  ASSERT_EQ(windows.exitCode, 0) << windows.err;
  EXPECT_EQ(windows.out, "C:\\TmpDown\\setup.exe\n");
  // Existing folders are matched without regard to case, as in this process.
  ASSERT_EQ(platform::toHostPath("C:\\"), root().drive());
  // mkdir makes one level only, so drive C's folder must exist already, which the mapping just
  // before ensures.
  ASSERT_EQ(mkdir((root().drive() + "/SITE_BACKUP").c_str(), 0777), 0);
  EXPECT_EQ(path({"c:\\site_backup\\history.dat"}).out, root().drive() + "/SITE_BACKUP/history.dat\n");
}

// For HOME set to a folder F, the path C:\x is expected at F/.local/share/brisvane/drives/c/x.
struct RootSetting {
  const char* name;
  const char* variable;  // the one variable given; the others are taken away
  const char* below;     // where the root lies below the variable's folder
};

class MachineRootSetting : public PathCommandTest, public ::testing::WithParamInterface<RootSetting> {};

TEST_P(MachineRootSetting, ComesFromTheEnvironmentInOrder) {
  const std::string folder = testsupport::makeTempFolder("brisvane-env");
  ProgramRun run;
  // All three are taken away, since an inherited one could decide the root instead. The row's own
  // variable is in this list too, so the test relies on it being set after the removal.
  run.unset = {"BRISVANE_ROOT", "XDG_DATA_HOME", "HOME"};
  run.environment = {{GetParam().variable, folder}};
  const ProgramResult result = path({"C:\\x"}, run);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, folder + GetParam().below + "/drives/c/x\n");
  testsupport::removeTree(folder);
}

INSTANTIATE_TEST_SUITE_P(Variables, MachineRootSetting,
                         ::testing::Values(RootSetting{"BrisvaneRoot", "BRISVANE_ROOT", ""},
                                           RootSetting{"XdgDataHome", "XDG_DATA_HOME", "/brisvane"},
                                           RootSetting{"Home", "HOME", "/.local/share/brisvane"}),
                         testsupport::RowName());

TEST_F(PathCommandTest, BrisvaneRootWinsOverTheOthers) {
  const std::string other = testsupport::makeTempFolder("brisvane-env");
  ProgramRun run;
  // BRISVANE_ROOT is not touched here, so the child inherits the test's own root and has to prefer
  // it to both of these.
  run.environment = {{"XDG_DATA_HOME", other}, {"HOME", other}};
  EXPECT_EQ(path({"C:\\x"}, run).out, root().drive() + "/x\n");
  testsupport::removeTree(other);
}

TEST_F(PathCommandTest, APathIsRequired) {
  const ProgramResult result = path({});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.err, "");
}

}  // namespace
