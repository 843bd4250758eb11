// CDirManager::CopyDir against `cp -r` of the same tree in the same run: 10,000
// files of 4 KiB in 100 folders, and one file of 1 GiB. Each repetition times one
// copy by each, their order alternating, from a warm page cache. "speed_vs_cp" is
// cp's time over CopyDir's: 1 is as fast as cp; the goal is at least 0.8.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dir/DirManager.h"
#include "platform/fs/MachineRoot.h"

// Times CDirManager::CopyDir and cp on the same source tree and reports CopyDir's time with cp's
// beside it as counters. main makes a temporary machine root and publishes it through g_root
// before the benchmarks run, because the tree builders and compareWithCp take their paths from it.
// Each benchmark lays its tree on first use, outside the timed part, then sends both copies
// through timedCopy. A failed setup step or a failed cp ends the process, while a failed CopyDir
// marks the benchmark as skipped with an error.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The small tree is 100 x 100 files of 4096 bytes, 40,960,000 bytes in all, so the cost per file
// weighs far more here than in the 1 GiB case.
constexpr int kSmallFolders = 100;
constexpr int kSmallFilesPerFolder = 100;
constexpr std::size_t kSmallFileSize = 4096;
constexpr std::size_t kLargeFileSize = std::size_t{1} << 30;

// A machine root of its own under $TMPDIR, removed at the end.
class BenchRoot {
 public:
  BenchRoot() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string; an empty
    // TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brisvane-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
    platform::setMachineRoot(path_);
    fs::create_directories(driveC() + "/bench");
  }
  // Not copyable, since each copy's destructor would remove the same folder.
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  ~BenchRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  [[nodiscard]] std::string driveC() const { return path_ + "/drives/c"; }

 private:
  std::string path_;
};

// Points at main's local root, and is valid only while the benchmarks run.
BenchRoot* g_root = nullptr;

void writeFile(const std::string& path, std::size_t size, char seed) {
  // The block is at most 1 MiB and is written repeatedly: a 4096-byte file takes one block, the 1
  // GiB file 1024 when no write comes up short. A short write only advances done, so the size
  // still comes out exact.
  std::vector<char> block(std::min<std::size_t>(size, std::size_t{1} << 20));
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(seed + static_cast<char>(i * 31));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (std::size_t done = 0; done < size;) {
    const std::size_t count = std::min(block.size(), size - done);
    const ssize_t put = write(fd, block.data(), count);
    if (put <= 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    done += static_cast<std::size_t>(put);
  }
  close(fd);
}

// The source trees, laid out once on first use.
const char* smallTree() {
  // The static's initialiser runs once per process, so later repetitions reuse the tree. The name
  // returned is relative to the bench folder, as compareWithCp expects.
  static const bool laid = [] {
    for (int folder = 0; folder < kSmallFolders; ++folder) {
      const std::string dir = g_root->driveC() + "/bench/small/d" + std::to_string(folder);
      fs::create_directories(dir);
      for (int file = 0; file < kSmallFilesPerFolder; ++file) {
        writeFile(dir + "/f" + std::to_string(file) + ".dat", kSmallFileSize, static_cast<char>(file));
      }
    }
    return true;
  }();
  static_cast<void>(laid);
  return "small";
}

const char* largeTree() {
  static const bool laid = [] {
    fs::create_directories(g_root->driveC() + "/bench/large");
    writeFile(g_root->driveC() + "/bench/large/big.bin", kLargeFileSize, 7);
    return true;
  }();
  static_cast<void>(laid);
  return "large";
}

void runCp(const std::string& from, const std::string& to) {
  const char* argv[] = {"cp", "-r", from.c_str(), to.c_str(), nullptr};
  pid_t child = 0;
  // cp is found through PATH. Starting and reaping the process both fall inside its measured time.
  if (posix_spawnp(&child, "cp", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    std::perror("posix_spawnp cp");
    std::exit(1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cp -r %s %s failed\n", from.c_str(), to.c_str());
    std::exit(1);
  }
}

// One timed copy from a settled state: earlier writes flushed, and the output
// removed right after, so the next copy never shares the disk or the cache with it.
double timedCopy(const auto& copy, const std::string& output) {
  ::sync();
  const auto start = std::chrono::steady_clock::now();
  copy();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Removal comes after the clock is read, so it is not counted. It also keeps the target absent
  // for the next round: cp -r into an existing out-cp would copy to out-cp/small instead.
  fs::remove_all(output);
  return seconds;
}

void compareWithCp(benchmark::State& state, const char* (*tree)()) {
  const std::string name = tree();
  const std::string bench = g_root->driveC() + "/bench";
  const std::string ours = bench + "/out-copydir";
  const std::string theirs = bench + "/out-cp";
  const auto copyDir = [&] {
    CDirManager manager;
    // C:\bench has to name the same folder as bench above, because the output is removed through
    // the host path.
    manager.SetDir("C:\\bench");
    if (manager.CopyDir(name.c_str(), "C:\\bench\\out-copydir") != 0) state.SkipWithError("CopyDir failed");
  };
  const auto copyCp = [&] { runCp(bench + "/" + name, theirs); };
  // Static because each repetition calls this function anew for a single iteration; a local
  // counter would restart at 0 and CopyDir would go first every time. Both benchmarks share it:
  // after seven small rounds (0 to 6) the large one starts at 7, with cp first.
  static unsigned round = 0;
  double oursTotal = 0;
  double cpTotal = 0;
  for (auto _ : state) {
    double mine = 0;
    double cp = 0;
    if (round++ % 2 == 0) {
      mine = timedCopy(copyDir, ours);
      cp = timedCopy(copyCp, theirs);
    } else {
      cp = timedCopy(copyCp, theirs);
      mine = timedCopy(copyDir, ours);
    }
    // Only CopyDir's time becomes the benchmark's own time; cp's is seen through the counters.
    state.SetIterationTime(mine);
    oursTotal += mine;
    cpTotal += cp;
  }
  state.counters["cp_seconds"] = benchmark::Counter(cpTotal, benchmark::Counter::kAvgIterations);
  // With cp at 2.0 s and CopyDir at 2.5 s this gives 0.8. The check avoids a division by zero.
  state.counters["speed_vs_cp"] = oursTotal > 0 ? cpTotal / oursTotal : 0;
}

void BM_CopyDir_10000Files4KiB(benchmark::State& state) { compareWithCp(state, smallTree); }
void BM_CopyDir_One1GiBFile(benchmark::State& state) { compareWithCp(state, largeTree); }

// One iteration per repetition makes each repetition one pair of copies, and the reported
// aggregates are taken over the seven pairs. Manual time is needed because the loop body also runs
// cp, the flushes and the removals.
BENCHMARK(BM_CopyDir_10000Files4KiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CopyDir_One1GiBFile)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Checked before the root is made, so a mistyped option leaves no folder behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchRoot root;
  g_root = &root;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_root = nullptr;
  return 0;
}
