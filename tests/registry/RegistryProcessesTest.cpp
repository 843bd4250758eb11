/*
 * Two processes write to one registry key at the same time, and the test then checks that no value
 * was lost. The parent first writes a batch of its own, so the database is already open when it
 * forks. A pipe holds the child back until the parent is ready, both write their batches, and the
 * parent waits for the child under a deadline. Finally the parent enumerates the key and counts
 * the names from the three batches.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/TempRoot.h"

namespace {

using RegistryProcessesTest = testsupport::MachineRootTest;

// Three batches of this size end up in the key, 450 values in all.
constexpr int kWritesEach = 150;

// Writes values prefix0.. into HKLM\shared, one transaction each; false on any failure.
bool writeValues(const std::string& prefix) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return false;
  bool ok = true;
  // The loop stops at the first failed write, but the key is still closed below.
  for (int i = 0; i < kWritesEach && ok; ++i) {
    const std::string name = prefix + std::to_string(i);
    // Each value holds its own name as text, with the terminating zero counted in the size.
    ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                        static_cast<DWORD>(name.size() + 1)) == ERROR_SUCCESS;
  }
  // Closing stands first in the condition, so the handle is released even when a write has failed.
  return RegCloseKey(key) == ERROR_SUCCESS && ok;
}

TEST_F(RegistryProcessesTest, TwoProcessesWritingAtOnceLoseNothing) {
  // The parent has the database open already; the child must not reuse that connection.
  ASSERT_TRUE(writeValues("before"));
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With the child's copy of the write end closed, its read returns 0 if the parent goes away
    // without writing, and the child ends instead of waiting forever.
    close(go[1]);
    char start = 0;
    const bool started = read(go[0], &start, 1) == 1;
    // _exit skips the exit handlers and static destructors copied from the parent, so the child
    // does not run the test program's shutdown a second time.
    _exit(started && writeValues("child") ? 0 : 1);
  }
  close(go[0]);
  ASSERT_EQ(write(go[1], "g", 1), 1);  // both start writing now
  close(go[1]);
  const bool parentWrote = writeValues("parent");
  // The child gets a generous deadline; a hang fails the test instead of stalling it.
  const int childFd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(childFd, 0);
  pollfd ended{childFd, POLLIN, 0};
  const bool exited = poll(&ended, 1, 20000) == 1;
  close(childFd);
  // A child that is still running must be killed first, or the waitpid below would block. The
  // timeout is asserted only after the child has been reaped.
  if (!exited) kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(exited) << "the child did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(parentWrote);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "shared", 0, KEY_READ, &key), ERROR_SUCCESS);
  std::set<std::string> names;
  char name[64];
  for (DWORD index = 0;; ++index) {
    // The call takes the buffer's capacity in length and returns the name's length there, so it is
    // set again for each index.
    DWORD length = sizeof name;
    const LSTATUS result = RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
      EXPECT_EQ(result, static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
      break;
    }
    names.emplace(name, length);
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The set drops duplicates, so 450 entries mean 450 different names.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(3 * kWritesEach));
  for (const char* prefix : {"before", "child", "parent"}) {
    // The first and last names of each batch are looked up, for example child0 and child149.
    EXPECT_TRUE(names.count(std::string(prefix) + "0") == 1 &&
                names.count(prefix + std::to_string(kWritesEach - 1)) == 1)
        << prefix;
  }
}

}  // namespace
