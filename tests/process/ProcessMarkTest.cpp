// Programs marked at their start, found and ended by the mark after the fact, their
// own children with them, and no other process.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/Process.h"
#include "platform/process/ProcessMark.h"
#include "tests/process/ProcessTesting.h"
#include "tests/support/FileWait.h"
#include "tests/support/TempRoot.h"

extern char** environ;

namespace {

using testsupport::OwnedHandle;

// Whether a process has ended (a zombie not yet reaped counts).
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

class ProcessMarkTest : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    testsupport::writeProgram(root().drive() + "/tools/family.exe", "sleep 60 &\necho \"$$ $!\" > \"$1\"\nwait\n");
  }

  // Starts the family program, which writes its own and its child's ids into the
  // named file of drive C; with `environment`, in that block instead of ours.
  struct Family {
    OwnedHandle process;
    OwnedHandle thread;
    pid_t parent = 0;
    pid_t child = 0;
  };
  void start(Family& family, const std::string& idFile, const char* environment = nullptr) {
    auto line = testsupport::writable("C:\\tools\\family.exe " + root().drive() + "/" + idFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, const_cast<char*>(environment), nullptr,
                        &startup, &information)) {
      ADD_FAILURE() << "CreateProcessA failed";
      return;
    }
    family.process.reset(information.hProcess);
    family.thread.reset(information.hThread);
    const std::string ids = root().drive() + "/" + idFile;
    EXPECT_TRUE(testsupport::waitForFolderChange(root().drive(), [&] {
      std::istringstream(testsupport::readHostFile(ids).value_or("")) >> family.parent >> family.child;
      return family.child > 0;
    }));
  }
};

TEST_F(ProcessMarkTest, EndsEveryMarkedProgramAndItsChildrenAndNoOther) {
  // This process's environment without the mark, taken before it is set.
  std::string unmarkedBlock;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with(std::string(platform::kStartedByVariable) + "=")) {
      unmarkedBlock += *entry;
      unmarkedBlock += '\0';
    }
  }
  unmarkedBlock += '\0';
  const std::string& mark = platform::markStartedPrograms();
  EXPECT_EQ(mark, platform::markStartedPrograms());
  EXPECT_EQ(mark.size(), 32u);

  Family marked;
  start(marked, "marked.ids");
  Family unmarked;
  start(unmarked, "unmarked.ids", unmarkedBlock.c_str());
  ASSERT_GT(marked.child, 0);
  ASSERT_GT(unmarked.child, 0);

  EXPECT_EQ(platform::endMarkedPrograms(mark, platform::deadlineAfter(10000)), 2);
  EXPECT_TRUE(processEnded(marked.parent));
  EXPECT_TRUE(processEnded(marked.child));
  EXPECT_FALSE(processEnded(unmarked.parent));
  EXPECT_FALSE(processEnded(unmarked.child));
  EXPECT_EQ(platform::endMarkedPrograms(mark, platform::deadlineAfter(10000)), 0);
  EXPECT_EQ(platform::endMarkedPrograms("", platform::deadlineAfter(10000)), 0);

  ::kill(unmarked.child, SIGKILL);
  ::kill(unmarked.parent, SIGKILL);
}

}  // namespace
