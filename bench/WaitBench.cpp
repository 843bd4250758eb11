// The processor time the library's waits cost: a 10-second SetupExec wait for a
// result file that never comes, and a 10-second Delay, each against a plain
// 10-second Sleep in the same run (the least any wait can cost). The processor time
// is the process's own, user and system, from getrusage; "cpu_percent" is it over
// the wall time, in per cent of one core; the goal is at most 1.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "package/PackageManager.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/MachineRoot.h"
#include "platform/sync/Clock.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMilliseconds = 10000;

// A machine root of its own under $TMPDIR, its drive C the current directory, with
// a package whose setup runs past the wait without writing a result (a setup that
// ends without one fails at once, which would measure nothing). Removed at the end.
class BenchRoot {
 public:
  BenchRoot() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brisvane-wait-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
    platform::setMachineRoot(path_);
    const std::string package = path_ + "/drives/c/pkg";
    fs::create_directories(package);
    std::ofstream(package + "/setup.exe") << "#!/bin/sh\nexec sleep 60\n";
    chmod((package + "/setup.exe").c_str(), 0755);
    saved_ = fs::current_path();
    SetCurrentDirectoryA("C:\\");
  }
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  ~BenchRoot() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
    fs::remove_all(path_, ignored);
  }

 private:
  std::string path_;
  fs::path saved_;
};

class WaitingPackage : public CPackageManager {
 public:
  WaitingPackage() { packageDir.SetDir("C:\\pkg"); }
  long waitForNoResult() { return SetupExec(1, kWaitMilliseconds); }
};

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs one wait per iteration and reports its processor time as a share of one core.
void measure(benchmark::State& state, const auto& wait) {
  double processor = 0;
  double wall = 0;
  for (auto _ : state) {
    const double cpuBefore = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    wait(state);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    processor += processorSeconds() - cpuBefore;
  }
  state.counters["cpu_ms"] = benchmark::Counter(processor * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_percent"] = wall > 0 ? 100 * processor / wall : 0;
}

void BM_SetupExecWait10s(benchmark::State& state) {
  WaitingPackage package;
  measure(state, [&](benchmark::State& s) {
    if (package.waitForNoResult() != 146) s.SkipWithError("SetupExec did not time out");
  });
}

void BM_Delay10s(benchmark::State& state) {
  measure(state, [](benchmark::State&) { CPackageManager::Delay(kWaitMilliseconds); });
}

void BM_Sleep10s(benchmark::State& state) {
  measure(state, [](benchmark::State&) { Sleep(kWaitMilliseconds); });
}

BENCHMARK(BM_SetupExecWait10s)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delay10s)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sleep10s)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  BenchRoot root;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
