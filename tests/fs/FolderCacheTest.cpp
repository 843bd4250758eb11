/*
 * Checks that mapping Windows paths to host paths follows the spelling on disk when folders change
 * after they were first mapped. Each table row builds a tree, maps a path so that the layer has
 * seen its folders, changes the tree through host calls and maps the same path again. The fixture
 * strips drive C's host folder from the results, which lets the expectations be short relative
 * paths. The single tests cover lost notifications, a forked child, another code page, the bound
 * on held folders and mapping from several threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/FolderCache.h"
#include "platform/fs/PathMapping.h"
#include "platform/text/CodePage.h"
#include "tests/support/CodePageScope.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempRoot.h"

namespace {

using testsupport::writeHostFile;
using testsupport::PrintTo;

// Every change below is made on the host, behind the file layer's back, after the
// layer has seen the folders once: the next mapping must see it all the same.
class FolderCacheTest : public testsupport::MachineRootTest {
 protected:
  // Mapping the drive root also creates drive C's host folder, which the mkdir calls in the tests
  // need as a parent. A failure here keeps the test body from running on the wrong root.
  void SetUp() override { ASSERT_EQ(platform::toHostPath("C:\\"), root().drive()); }
  [[nodiscard]] std::string onC(const std::string& relative) const { return root().drive() + "/" + relative; }
  // With a folder Work on disk, "C:\\work\\abc" gives "Work/abc". A result that does not lie below
  // drive C comes back whole, so that a wrong mapping is shown in full when the comparison fails.
  [[nodiscard]] std::string mapped(const std::string& windowsPath) const {
    const std::string host = platform::toHostPath(windowsPath);
    const std::string prefix = root().drive() + "/";
    return host.starts_with(prefix) ? host.substr(prefix.size()) : host;
  }
};

// A failed ASSERT returns from this helper alone: the test is marked as failed, but its caller
// goes on.
void makeFolder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path; }
void renameEntry(const std::string& from, const std::string& to) {
  ASSERT_EQ(rename(from.c_str(), to.c_str()), 0) << from;
}

// Both functions receive drive C's host folder, because a row is built outside any fixture and has
// no root to ask.
struct ChangeCase {
  const char* name;
  std::function<void(const std::string& driveC)> prepare;
  const char* path;
  const char* before;  // host path below drive C before the change
  std::function<void(const std::string& driveC)> change;
  const char* after;
};

class ChangeBehindTheLayer : public FolderCacheTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeBehindTheLayer, IsSeenAtTheNextMapping) {
  GetParam().prepare(root().drive());
  // This mapping makes the layer look at the folders before they change. Without it the second
  // mapping would read a fresh tree and show nothing about stale answers.
  ASSERT_EQ(mapped(GetParam().path), GetParam().before);
  GetParam().change(root().drive());
  EXPECT_EQ(mapped(GetParam().path), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeBehindTheLayer,
    ::testing::Values(
        ChangeCase{"FileCreatedInOtherCase", [](const std::string& c) { makeFolder(c + "/Work"); }, "C:\\work\\new.txt",
                   "Work/new.txt", [](const std::string& c) { writeHostFile(c + "/Work/NEW.TXT", "x"); },
                   "Work/NEW.TXT"},
        ChangeCase{"ExactNameAppears",
                   [](const std::string& c) {
                     makeFolder(c + "/Work");
                     // Only ABC exists at first, so abc finds it by the match without case. The
                     // abc written later is an exact match and has to win, although ABC is still
                     // there.
                     writeHostFile(c + "/Work/ABC", "x");
                   },
                   "C:\\Work\\abc", "Work/ABC", [](const std::string& c) { writeHostFile(c + "/Work/abc", "y"); },
                   "Work/abc"},
        ChangeCase{"MatchedNameRemoved",
                   [](const std::string& c) {
                     makeFolder(c + "/Work");
                     // Once the only match is gone, the last name keeps the spelling asked for, so
                     // Work/ABC turns into Work/abc while Work is still matched on disk.
                     writeHostFile(c + "/Work/ABC", "x");
                   },
                   "C:\\work\\abc", "Work/ABC",
                   [](const std::string& c) { ASSERT_EQ(unlink((c + "/Work/ABC").c_str()), 0); }, "Work/abc"},
        ChangeCase{"NameMovedIn",
                   [](const std::string& c) {
                     makeFolder(c + "/Work");
                     // The file starts outside Work and is renamed into it. inotify reports that
                     // as a move and not as a creation, so watching for new files alone would miss
                     // it.
                     writeHostFile(c + "/elsewhere", "x");
                   },
                   "C:\\work\\setup.exe", "Work/setup.exe",
                   [](const std::string& c) { renameEntry(c + "/elsewhere", c + "/Work/SETUP.EXE"); },
                   "Work/SETUP.EXE"},
        ChangeCase{"FolderRenamedAndRemade",
                   [](const std::string& c) {
                     makeFolder(c + "/Work");
                     makeFolder(c + "/Work/Sub");
                     writeHostFile(c + "/Work/Sub/f.txt", "x");
                   },
                   "C:\\work\\sub\\F.TXT", "Work/Sub/f.txt",
                   [](const std::string& c) {
                     renameEntry(c + "/Work", c + "/Old");
                     makeFolder(c + "/WORK");
                     makeFolder(c + "/WORK/SUB");
                   },
                   "WORK/SUB/F.TXT"},
        ChangeCase{"FolderReplacedByAFile",
                   [](const std::string& c) {
                     makeFolder(c + "/Work");
                     makeFolder(c + "/Work/Sub");
                   },
                   "C:\\work\\sub\\x", "Work/Sub/x",
                   [](const std::string& c) {
                     // The folder's place goes to a file spelled SUB. The name sub still matches
                     // it, and x is appended as asked although nothing can lie below a file.
                     ASSERT_EQ(rmdir((c + "/Work/Sub").c_str()), 0);
                     writeHostFile(c + "/Work/SUB", "not a folder");
                   },
                   "Work/SUB/x"},
        ChangeCase{"DriveFolderRemade",
                   [](const std::string& c) {
                     makeFolder(c + "/Tmp");
                     makeFolder(c + "/Tmp/In");
                   },
                   "C:\\tmp\\in\\x", "Tmp/In/x",
                   [](const std::string& c) {
                     // Drive C's own folder is deleted too, so whatever was known of it belongs to
                     // a folder that is gone. Only TMP is made again: tmp takes its spelling,
                     // while in has no match left and stays as asked.
                     testsupport::removeTree(c);
                     makeFolder(c);
                     makeFolder(c + "/TMP");
                   },
                   "TMP/in/x"},
        ChangeCase{"ChangedByAnotherProcess", [](const std::string& c) { makeFolder(c + "/Work"); }, "C:\\work\\data",
                   "Work/data",
                   [](const std::string& c) {
                     const auto made = testsupport::runProgram({.argv = {"/bin/mkdir", c + "/Work/DATA"}});
                     ASSERT_EQ(made.exitCode, 0) << made.err;
                   },
                   "Work/DATA"},
        // A link is followed on disk each time, whatever its target's folder does.
        ChangeCase{"ThroughALinkedFolder",
                   [](const std::string& c) {
                     makeFolder(c + "/Target");
                     writeHostFile(c + "/Target/File.txt", "x");
                     makeFolder(c + "/Work");
                     // The link's text is resolved from Work, so it leads to the Target beside it.
                     // The later rename happens inside Target and changes nothing in Work, and the
                     // mapped path names the link, not the target.
                     ASSERT_EQ(symlink("../Target", (c + "/Work/Link").c_str()), 0);
                   },
                   "C:\\work\\link\\file.txt", "Work/Link/File.txt",
                   [](const std::string& c) { renameEntry(c + "/Target/File.txt", c + "/Target/FILE.TXT"); },
                   "Work/Link/FILE.TXT"}),
    testsupport::RowName{});

// More changes than the kernel queues for a reader that does not look: the
// notifications are lost, and the layer must notice rather than trust what it held.
TEST_F(FolderCacheTest, LostNotificationsAreNotTrusted) {
  int queued = 0;
  // If the file cannot be read, queued keeps its 0 and the test is skipped. Very large limits are
  // skipped as well, since the loop below makes one file more than the limit.
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  if (queued <= 0 || queued > 100000) GTEST_SKIP() << "the queue limit is " << queued;
  makeFolder(onC("Work"));
  ASSERT_EQ(mapped("C:\\work\\abc"), "Work/abc");
  // No mapping happens inside the loop, so nothing makes the layer read its queue. A limit of
  // 16384 gives the 16385 files n0 to n16384.
  for (int i = 0; i <= queued; ++i) {
    const std::string path = onC("Work/n" + std::to_string(i));
    const int fd = creat(path.c_str(), 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
  }
  // Written after the queue has been filled, so this name cannot be counted on to arrive as a
  // notification of its own.
  writeHostFile(onC("Work/ABC"), "x");
  EXPECT_EQ(mapped("C:\\work\\abc"), "Work/ABC");
  EXPECT_EQ(mapped("C:\\work\\N" + std::to_string(queued)), "Work/n" + std::to_string(queued));
}

// A forked child shares the parent's notification queue unless it lets go of it;
// if it read from it, the parent would miss what the child took.
TEST_F(FolderCacheTest, AForkedChildNeitherStealsNorMisses) {
  makeFolder(onC("Work"));
  ASSERT_EQ(mapped("C:\\work\\abc"), "Work/abc");
  const std::string prefix = root().drive() + "/";
  // The fork comes after the first mapping, so the child starts with a copy of what the parent's
  // layer holds.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    writeHostFile(prefix + "Work/ABC", "x");
    const bool seen = platform::toHostPath("C:\\work\\abc") == prefix + "Work/ABC";
    // The child answers by its exit status, because a failure recorded by gtest in the child would
    // not reach the parent. _exit also leaves out the exit handlers and static destructors copied
    // from the parent.
    _exit(seen ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child did not see its own change";
  // By now the child has mapped the path and ended. The parent must still learn of ABC, whatever
  // the child did with its own view of the queue.
  EXPECT_EQ(mapped("C:\\work\\abc"), "Work/ABC");
}

// Which names match without regard to case depends on the code page; a change of
// code page must not keep the old answers.
TEST_F(FolderCacheTest, ACodePageChangeIsHonoured) {
  // Two single-byte characters in 1252; in 932 one character whose trail byte is an "A".
  const std::string onDisk = "\x82\x41";
  const std::string wanted = std::string("\x82") + "a";
  makeFolder(onC(onDisk));
  {
    const testsupport::CodePageScope westernEuropean(1252);
    EXPECT_EQ(mapped("C:\\" + wanted), onDisk);
  }
  const testsupport::CodePageScope japanese(932);
  // Nothing on disk has changed, yet the match must vanish: in 932 the bytes 82 41 and 82 61 are
  // two different characters, so the name comes back as asked.
  EXPECT_EQ(mapped("C:\\" + wanted), wanted);
}

// The cache holds a bounded number of folders and stays right when it starts again.
TEST_F(FolderCacheTest, HoldsABoundedNumberOfFolders) {
  const std::size_t folders = platform::FolderCache::kMaxFolders + 20;
  makeFolder(onC("Many"));
  for (std::size_t i = 0; i < folders; ++i) makeFolder(onC("Many/d" + std::to_string(i)));
  for (std::size_t i = 0; i < folders; ++i) {
    const std::string name = "d" + std::to_string(i);
    ASSERT_EQ(mapped("C:\\many\\" + name + "\\x"), "Many/" + name + "/x");
    // Checked after each mapping, so that growth in the middle of the run shows too. The count may
    // pass the limit by up to 8 before this fails.
    ASSERT_LE(platform::FolderCache::instance().folderCount(), platform::FolderCache::kMaxFolders + 8);
  }
  // The first and the last folder mapped are changed. Each must show its new file, whether or not
  // the cache still holds that folder.
  writeHostFile(onC("Many/d0/X"), "x");
  writeHostFile(onC("Many/d" + std::to_string(folders - 1) + "/X"), "x");
  EXPECT_EQ(mapped("C:\\many\\d0\\x"), "Many/d0/X");
  EXPECT_EQ(mapped("C:\\many\\d" + std::to_string(folders - 1) + "\\x"), "Many/d" + std::to_string(folders - 1) + "/X");
}

// Several threads map paths while another renames a folder back and forth under
// them: each answer is one of the two spellings the folder had.
TEST_F(FolderCacheTest, ThreadsMapWhileTheTreeChanges) {
  makeFolder(onC("Work"));
  makeFolder(onC("Work/Sub"));
  // This has to stay even: even rounds rename Sub to SUB and odd rounds rename it back, so round
  // 199 leaves Sub, which the last check expects.
  constexpr int kRenames = 200;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> mappers;
  for (int t = 0; t < 4; ++t) {
    // The lambda refers to locals of the test, so the threads must be joined before the test
    // returns, and done must be set before the join or they would loop forever.
    mappers.emplace_back([&] {
      while (!done.load()) {
        const std::string host = mapped("C:\\work\\sub\\f.txt");
        // The lower-case sub is accepted as well: a mapping that finds neither spelling during a
        // rename keeps the name as it was asked for.
        if (host != "Work/Sub/f.txt" && host != "Work/SUB/f.txt" && host != "Work/sub/f.txt") ++wrong;
      }
    });
  }
  for (int i = 0; i < kRenames; ++i) {
    renameEntry(onC(i % 2 == 0 ? "Work/Sub" : "Work/SUB"), onC(i % 2 == 0 ? "Work/SUB" : "Work/Sub"));
  }
  done = true;
  for (std::thread& mapper : mappers) mapper.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(mapped("C:\\work\\sub\\f.txt"), "Work/Sub/f.txt");
}

}  // namespace
