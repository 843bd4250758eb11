/*
 * Tests CFile on a host folder that stands for drive C: reading, writing and seeking, the paths it
 * reports, the ways it fails, and its share modes. Sharing is tried between two objects in one
 * thread, between threads, and against another process, which ShellHolder supplies as a forked
 * shell that keeps a file open until it is released. An open that names no share mode acts as
 * exclusive, so the order of opening, closing and releasing decides what the next open may expect.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/File.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/FileErrors.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/LastError.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::readHostFile;
using testsupport::writeHostFile;
using testsupport::PrintTo;

class FileTest : public testsupport::MachineRootTest {
 protected:
  // Drive C comes with the first use of a C: path.
  void SetUp() override { ASSERT_EQ(platform::toHostPath("C:\\"), root().drive()); }
  [[nodiscard]] std::string onC(const std::string& relative) const { return root().drive() + "/" + relative; }
};

TEST_F(FileTest, WritesReadsAndSeeks) {
  CFile file;
  ASSERT_TRUE(file.Open("C:\\data.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::typeBinary));
  file.Write("hello world", 11);
  EXPECT_EQ(file.GetLength(), 11u);
  EXPECT_EQ(file.GetPosition(), 11u);
  // Five back from the end of 11 bytes is position 6, where world begins; Seek returns the new
  // position from the start.
  EXPECT_EQ(file.Seek(-5, CFile::end), 6u);
  // Zero-filled, so that the 5 bytes read next are followed by a terminator and can be compared as
  // a string.
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "world");
  file.SeekToBegin();
  EXPECT_EQ(file.Read(buffer, 5), 5u);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file.SeekToEnd(), 11u);
  // Reading at the end of the file returns 0 and does not throw.
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  file.Flush();
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
  EXPECT_EQ(readHostFile(onC("data.bin")), "hello world");
}

TEST_F(FileTest, ReportsItsPathAsAFullWindowsPath) {
  ASSERT_TRUE(CreateDirectoryA("C:\\TmpDown", nullptr));
  // The current directory is what completes the bare file name opened next.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\TmpDown"));
  CFile file("installerror.txt", CFile::modeCreate | CFile::modeWrite);
  EXPECT_STREQ(file.GetFilePath(), "C:\\TmpDown\\installerror.txt");
  EXPECT_STREQ(file.GetFileName(), "installerror.txt");
  CFile other("c:/tmpdown//other.txt", CFile::modeCreate | CFile::modeWrite);
  // The drive letter is raised and the slashes are turned and merged, but tmpdown keeps the case
  // it was given, not the case on disk. The file still lands in the existing TmpDown.
  EXPECT_STREQ(other.GetFilePath(), "C:\\tmpdown\\other.txt");
  EXPECT_TRUE(testsupport::hostExists(onC("TmpDown/other.txt")));
}

// Each CFile lives in a block of its own, so it is closed before the host reads the file and
// before the next open, which asks for exclusive use.
TEST_F(FileTest, CreateTruncatesUnlessToldNotTo) {
  writeHostFile(onC("keep.txt"), "keep me");
  { CFile file("C:\\keep.txt", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite); }
  EXPECT_EQ(readHostFile(onC("keep.txt")), "keep me");
  { CFile file("C:\\keep.txt", CFile::modeCreate | CFile::modeWrite); }
  EXPECT_EQ(readHostFile(onC("keep.txt")), "");
}

struct OpenFailureCase {
  const char* name;
  const char* path;
  UINT flags;
  int cause;
  DWORD osError;
};

class OpenFailure : public FileTest, public ::testing::WithParamInterface<OpenFailureCase> {};

// Tries the same failing open twice, because Open reports by its return value and the error
// object, while the constructor can only throw.
TEST_P(OpenFailure, IsReportedThroughResultErrorAndException) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Folder", nullptr));
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(GetParam().path, GetParam().flags, &error));
  // Read before anything else, since a later call may change the last error.
  EXPECT_EQ(GetLastError(), GetParam().osError);
  EXPECT_EQ(error.m_cause, GetParam().cause);
  EXPECT_EQ(error.m_lOsError, static_cast<LONG>(GetParam().osError));
  EXPECT_STREQ(error.m_strFileName, GetParam().path);
  try {
    CFile thrown(GetParam().path, GetParam().flags);
    // Reached only when the constructor did not throw; without it the test would pass with no
    // exception at all.
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, GetParam().cause);
  }
}

// The MissingFolder row opens with modeCreate, so the absent file is no reason to fail and only
// the absent folder is left as the cause.
INSTANTIATE_TEST_SUITE_P(
    Opens, OpenFailure,
    ::testing::Values(OpenFailureCase{"MissingFile", "C:\\none.txt", CFile::modeRead, CFileException::fileNotFound,
                                      ERROR_FILE_NOT_FOUND},
                      OpenFailureCase{"MissingFolder", "C:\\nowhere\\x.txt", CFile::modeCreate | CFile::modeWrite,
                                      CFileException::badPath, ERROR_PATH_NOT_FOUND},
                      OpenFailureCase{"AFolder", "C:\\Folder", CFile::modeRead, CFileException::accessDenied,
                                      ERROR_ACCESS_DENIED},
                      OpenFailureCase{"BadShareMode", "C:\\x.txt", CFile::modeCreate | CFile::modeWrite | 0x50,
                                      CFileException::generic, ERROR_INVALID_PARAMETER}),
    testsupport::RowName());

TEST_F(FileTest, ClosedFilesThrowOnUse) {
  CFile file;
  char byte = 0;
  try {
    (void)file.Read(&byte, 1);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::invalidFile);
  }
  EXPECT_THROW(file.Write(&byte, 1), CFileException);
  EXPECT_THROW((void)file.GetLength(), CFileException);
  file.Close();  // closing a closed file does nothing
}

// The file is open, yet a write through a read-only handle gives the same cause as a closed file,
// invalidFile, and not accessDenied.
TEST_F(FileTest, WritingToAReadOnlyDescriptorThrows) {
  writeHostFile(onC("r.txt"), "r");
  CFile file("C:\\r.txt", CFile::modeRead | CFile::shareDenyNone);
  try {
    file.Write("x", 1);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::invalidFile);
    EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_INVALID_HANDLE));
  }
}

TEST_F(FileTest, ErrorMessagesNameTheFileAndFitTheBuffer) {
  const CFileException error(CFileException::fileNotFound, ERROR_FILE_NOT_FOUND, "C:\\a.txt");
  char text[128];
  // Starts at 7 so that the 0 expected below proves the call wrote it.
  UINT help = 7;
  ASSERT_TRUE(error.GetErrorMessage(text, sizeof text, &help));
  EXPECT_NE(std::strstr(text, "C:\\a.txt"), nullptr);
  EXPECT_EQ(help, 0u);
  char tiny[6];
  ASSERT_TRUE(error.GetErrorMessage(tiny, sizeof tiny));
  // Six bytes hold 5 characters and the terminator: a message that is too long is cut, and the
  // call still succeeds. With size 0 there is no room even for the terminator, so it fails.
  EXPECT_EQ(std::strlen(tiny), 5u);
  EXPECT_FALSE(error.GetErrorMessage(tiny, 0));
}

struct ShareCase {
  const char* name;
  UINT first;
  UINT second;
  bool secondOpens;
};

class ShareWithinProcess : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareWithinProcess, FollowsThePlatformsRules) {
  writeHostFile(onC("shared.txt"), "s");
  CFile first;
  ASSERT_TRUE(first.Open("C:\\shared.txt", GetParam().first));
  CFile second;
  CFileException error;
  EXPECT_EQ(second.Open("C:\\shared.txt", GetParam().second, &error) != FALSE, GetParam().secondOpens);
  if (!GetParam().secondOpens) {
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  }
  // Closing the first file gives up its claim, so an open refused above must now succeed with the
  // very same flags.
  first.Close();
  EXPECT_TRUE(second.Open("C:\\shared.txt", GetParam().second));
}

// The check runs both ways: the second open must ask only for what the first allows, and must
// itself allow what the first already does. In WriterBlocksDenyWrite the first allows everything,
// but it is writing and the second denies writing, so the second is refused.
INSTANTIATE_TEST_SUITE_P(Modes, ShareWithinProcess,
                         ::testing::Values(ShareCase{"ExclusiveBlocksReaders", CFile::modeRead,
                                                     CFile::modeRead | CFile::shareDenyNone, false},
                                           ShareCase{"ReaderBlocksExclusive", CFile::modeRead | CFile::shareDenyNone,
                                                     CFile::modeRead | CFile::shareExclusive, false},
                                           ShareCase{"DenyNoneTwice", CFile::modeWrite | CFile::shareDenyNone,
                                                     CFile::modeRead | CFile::shareDenyNone, true},
                                           ShareCase{"DenyWriteLetsReadersIn", CFile::modeRead | CFile::shareDenyWrite,
                                                     CFile::modeRead | CFile::shareDenyWrite, true},
                                           ShareCase{"DenyWriteKeepsWritersOut",
                                                     CFile::modeRead | CFile::shareDenyWrite,
                                                     CFile::modeWrite | CFile::shareDenyNone, false},
                                           ShareCase{"WriterBlocksDenyWrite", CFile::modeWrite | CFile::shareDenyNone,
                                                     CFile::modeRead | CFile::shareDenyWrite, false},
                                           ShareCase{"DenyReadKeepsReadersOut", CFile::modeWrite | CFile::shareDenyRead,
                                                     CFile::modeRead | CFile::shareDenyNone, false},
                                           ShareCase{"DenyReadLetsWritersIn", CFile::modeWrite | CFile::shareDenyRead,
                                                     CFile::modeWrite | CFile::shareDenyRead, true}),
                         testsupport::RowName());

// A shell that holds a file open until its standard input closes; it knows
// nothing of share modes or locks.
class ShellHolder {
 public:
  // Two pipes link the processes: the shell says ready on one and then blocks reading the other.
  // The path is passed as $1 and is not pasted into the script, so spaces or quotes in it do no
  // harm. If a pipe, the fork or the open in the shell fails, ready() stays false, and a test must
  // check it before relying on the file being held.
  ShellHolder(const std::string& hostPath, const char* redirection) {
    int ready[2];
    int hold[2];
    // Built before fork: the child only calls what is safe between fork and exec.
    const std::string script = std::string("exec 3") + redirection + "\"$1\"; echo ready; read line";
    // Close-on-exec drops the shell's copies of the original pipe ends, while the dup2 copies on 0
    // and 1 survive. If the shell kept the writing end of hold, it would never see its own input
    // close, and release() would wait forever.
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(hold[0], 0);
      dup2(ready[1], 1);
      execl("/bin/sh", "sh", "-c", script.c_str(), "sh", hostPath.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the parent.
      _exit(127);
    }
    close(hold[0]);
    // The parent must give up its own writing end, or the read below would not end if the child
    // died before saying ready.
    close(ready[1]);
    hold_ = hold[1];
    // Five letters and a terminator; the newline that echo adds is left unread.
    char text[6] = {};
    ready_ = read(ready[0], text, 5) == 5 && std::string(text) == "ready";  // blocks until the file is open
    close(ready[0]);
  }
  // A copy would close the same descriptor and wait for the same process a second time.
  ShellHolder(const ShellHolder&) = delete;
  ShellHolder& operator=(const ShellHolder&) = delete;
  ~ShellHolder() { release(); }

  [[nodiscard]] bool ready() const { return ready_; }
  // Lets the shell end, and waits for it.
  void release() {
    // Closing comes first because it ends the shell's read; waiting first would never return. Once
    // waitpid returns, the shell is gone and so is its hold on the file, so the next open does not
    // race with it. Both members go back to -1, which makes the destructor harmless after an
    // explicit release.
    if (hold_ >= 0) close(hold_);
    hold_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ready_ = false;
};

TEST_F(FileTest, ExclusiveOpenWaitsForAnotherProcessToStopWriting) {
  writeHostFile(onC("installerror.txt"), "");
  ShellHolder writer(onC("installerror.txt"), ">>");
  ASSERT_TRUE(writer.ready());
  CFile file;
  CFileException error;
  // Open does not wait for the writer: it fails at once, and the caller has to try again. Denying
  // only writers fails too while one is there, and only shareDenyNone gets in.
  EXPECT_FALSE(file.Open("C:\\installerror.txt", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(file.Open("C:\\installerror.txt", CFile::modeRead | CFile::shareDenyWrite));
  EXPECT_TRUE(file.Open("C:\\installerror.txt", CFile::modeRead | CFile::shareDenyNone));
  file.Close();
  writer.release();
  EXPECT_TRUE(file.Open("C:\\installerror.txt", CFile::modeRead));
}

TEST_F(FileTest, AnotherProcessReadingBlocksOnlyWhatDeniesReading) {
  writeHostFile(onC("read.txt"), "r");
  ShellHolder reader(onC("read.txt"), "<");
  ASSERT_TRUE(reader.ready());
  CFile file;
  // Another process that only reads does not conflict with denying writers, but it does with the
  // exclusive open below.
  EXPECT_TRUE(file.Open("C:\\read.txt", CFile::modeRead | CFile::shareDenyWrite));
  file.Close();
  EXPECT_FALSE(file.Open("C:\\read.txt", CFile::modeRead | CFile::shareExclusive));
  reader.release();
  EXPECT_TRUE(file.Open("C:\\read.txt", CFile::modeRead | CFile::shareExclusive));
}

TEST_F(FileTest, ASharingViolationDoesNotTruncate) {
  writeHostFile(onC("busy.txt"), "content");
  CFile holder("C:\\busy.txt", CFile::modeRead | CFile::shareDenyWrite);
  CFile file;
  // The share check has to come before the truncation: a host open that truncates would have
  // emptied the file by the time the conflict was found.
  EXPECT_FALSE(file.Open("C:\\busy.txt", CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(readHostFile(onC("busy.txt")), "content");
}

TEST_F(FileTest, ThreadsNeverHoldAnExclusiveFileTogether) {
  writeHostFile(onC("one.txt"), "1");
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> opens{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CFile file;
        // Being refused is normal here, as four threads make 800 attempts on one file; the round
        // is simply skipped.
        if (!file.Open("C:\\one.txt", CFile::modeRead | CFile::shareExclusive)) continue;
        ++opens;
        if (++holders > 1) ++overlaps;
        // Lowered before Close on purpose. After Close another thread may open the file at once,
        // and a count not yet lowered would then look like an overlap.
        --holders;
        file.Close();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Without at least one successful open, zero overlaps would prove nothing.
  EXPECT_GT(opens.load(), 0);
}

}  // namespace
