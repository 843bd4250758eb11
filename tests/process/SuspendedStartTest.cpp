// A program started suspended runs nothing until it is resumed, and nothing at all
// when its starter lets it go first; a recorded process group is ended whole after
// its starter is gone, and never when its id names a later process.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/process/Process.h"
#include "platform/process/ProcessEnd.h"
#include "platform/process/ProcessGroup.h"
#include "platform/sync/LastError.h"
#include "platform/sync/Wait.h"
#include "tests/process/ProcessTesting.h"
#include "tests/support/FileWait.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::hostExists;
using testsupport::OwnedHandle;
using testsupport::StartedProcess;
using testsupport::writable;

bool endedWithin(const platform::UniqueFd& process, int milliseconds) {
  pollfd ended{process.get(), POLLIN, 0};
  return ::poll(&ended, 1, milliseconds) == 1;
}

class SuspendedStart : public testsupport::MachineRootTest {
 protected:
  void SetUp() override {
    touched_ = root().path() + "/touched";
    // Starts a child of its own in its group, names it in a file and ends.
    testsupport::writeProgram(root().drive() + "/tools/touch.exe",
                              "sleep 120 &\necho $! > \"" + touched_ + ".tmp\" && mv \"" + touched_ + ".tmp\" \"" +
                                  touched_ + "\"\n");
  }

  StartedProcess start(DWORD flags) {
    auto line = writable("C:\\tools\\touch.exe");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    EXPECT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                               &information))
        << GetLastError();
    return {OwnedHandle(information.hProcess), OwnedHandle(information.hThread), information.dwProcessId};
  }

  [[nodiscard]] bool touched() const { return hostExists(touched_); }
  [[nodiscard]] const std::string& touchedFile() const { return touched_; }

 private:
  std::string touched_;
};

constexpr DWORD kSuspendedGroup = CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;

TEST_F(SuspendedStart, LeadsItsGroupButRunsOnlyOnceResumed) {
  StartedProcess started = start(kSuspendedGroup);
  ASSERT_NE(started.processId, 0u);
  EXPECT_EQ(::getpgid(static_cast<pid_t>(started.processId)), static_cast<pid_t>(started.processId));
  EXPECT_EQ(WaitForSingleObject(started.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(touched());
  EXPECT_EQ(ResumeThread(started.thread.get()), 1u);
  EXPECT_EQ(ResumeThread(started.thread.get()), 0u);  // it runs already
  ASSERT_TRUE(testsupport::waitForFolderChange(root().path(), [&] { return touched(); }));
  EXPECT_TRUE(platform::terminateProcessGroup(started.process.get(), 5000));
}

// The id of the child the program left running.
int leftChild(const std::string& file) { return std::stoi(testsupport::readHostFile(file).value_or("0")); }

TEST_F(SuspendedStart, LetGoUnresumedItEndsWithoutRunning) {
  StartedProcess started = start(kSuspendedGroup);
  const platform::UniqueFd held = platform::openProcessDescriptor(static_cast<int>(started.processId));
  ASSERT_TRUE(held);
  started.thread.reset();
  started.process.reset();
  EXPECT_TRUE(endedWithin(held, 10000));
  EXPECT_FALSE(touched());
}

TEST_F(SuspendedStart, ARecordedGroupIsEndedWholeOnceItsLeaderIsGone) {
  StartedProcess started = start(kSuspendedGroup);
  const auto record = platform::recordProcessGroup(started.process.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->leader, started.processId);
  EXPECT_FALSE(record->boot.empty());
  ASSERT_EQ(ResumeThread(started.thread.get()), 1u);
  ASSERT_TRUE(testsupport::waitForFolderChange(root().path(), [&] { return touched(); }));
  ASSERT_EQ(WaitForSingleObject(started.process.get(), 10000), WAIT_OBJECT_0);
  const platform::UniqueFd child = platform::openProcessDescriptor(leftChild(touchedFile()));
  ASSERT_TRUE(child);
  // After a restart nothing of the group can be left.
  auto otherBoot = *record;
  otherBoot.boot = "another boot";
  EXPECT_EQ(platform::endRecordedProcessGroup(otherBoot, platform::deadlineAfter(5000)), 0);
  EXPECT_FALSE(endedWithin(child, 0));
  // The sleeping child that outlived its leader.
  EXPECT_EQ(platform::endRecordedProcessGroup(*record, platform::deadlineAfter(10000)), 1);
  EXPECT_TRUE(endedWithin(child, 10000));
  EXPECT_EQ(platform::endRecordedProcessGroup(*record, platform::deadlineAfter(5000)), 0);
}

// A group leader whose id is the recorded one but which started at another time
// took the id over once the recorded group had gone: it and its group are left.
TEST_F(SuspendedStart, ARecordedIdThatNamesALaterGroupLeaderEndsNothing) {
  StartedProcess later = start(kSuspendedGroup);
  auto record = platform::recordProcessGroup(later.process.get());
  ASSERT_TRUE(record);
  ASSERT_GT(record->startTime, 0u);
  record->startTime -= 1;
  EXPECT_EQ(platform::endRecordedProcessGroup(*record, platform::deadlineAfter(5000)), 0);
  EXPECT_EQ(WaitForSingleObject(later.process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(SuspendedStart, AProgramTheSystemCannotRunFailsAtResume) {
  testsupport::writeHostFile(root().drive() + "/tools/touch.exe", std::string("\x7f" "ELF garbage", 12));
  StartedProcess started = start(kSuspendedGroup);
  EXPECT_EQ(ResumeThread(started.thread.get()), static_cast<DWORD>(-1));
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(WaitForSingleObject(started.process.get(), 10000), WAIT_OBJECT_0);
}

}  // namespace
