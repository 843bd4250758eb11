// The update's speed and memory, each against the simplest tool in the same run:
//
//  - a push of a 1 GiB package (four files of 256 MiB and a setup that succeeds at
//    once) from a console in this process to a `brisvane site` process over the
//    loopback, against a plain TCP push of the same files into a folder. The update's
//    transfer runs from the first file's start to the site's first state after the
//    transfer (it has then written every file); "ratio" is the plain push's time over
//    it: 1 is as fast as the plain push, the goal is at least 0.8;
//  - the site's peak resident memory (VmHWM) over those pushes; the goal is at most
//    the largest file plus 64 MiB;
//  - the same package signed, pushed to the site while it trusts the signing key
//    (so it digests every file as it arrives and checks the manifest before its
//    first state), against the unsigned package pushed while it trusts no key, the
//    two alternating; "ratio" is the unsigned push's time over the signed one's,
//    the goal is at least 0.9. The console's own check of the signed package before
//    it connects is timed beside it;
//  - a whole update of a 3-file, 3 KiB package with the same setup, from the connect
//    to the site's report that setup succeeded; the goal is at most 1.5 s.
//
// Every figure is the median of several runs; the large pushes alternate their order
// with the plain ones. The site's identity file names no window, so nothing waits for
// a running application.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"
#include "bench/PlainPush.h"
#include "package/PackageManager.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/MachineRoot.h"
#include "platform/sync/UniqueFd.h"
#include "platform/sync/KernelObject.h"
#include "platform/window/Pump.h"
#include "signing/PackageKey.h"
#include "signing/PackageSigner.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"
#include "update/UpdateTransacation.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLargeFileSize = 256 * kMiB;
constexpr int kLargeFiles = 4;
constexpr int kLargeRuns = 3;
constexpr int kSmallRuns = 5;
constexpr std::size_t kSmallPackageSize = 3 * 1024;
constexpr double kRatioGoal = 0.8;
constexpr double kSignedRatioGoal = 0.9;
// The signed and unsigned pushes differ by less than the large pushes' spread, so more of them.
constexpr int kSignedRuns = 7;
constexpr std::size_t kMemoryAllowance = 64 * kMiB;
constexpr double kWholeUpdateGoal = 1.5;
constexpr auto kPatience = 600s;

constexpr const char* kInstantSetup = "#!/bin/sh\nprintf success > installerror.txt\n";
constexpr const char* kPackageVersion = "2.0.0.0002";
constexpr const char* kInstalledVersion = "1.0.0.0001";

std::string brisvaneCommand() { return std::string(BRISVANE_BINARY_DIR) + "/bin/brisvane"; }

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench_update: %s\n", what.c_str());
  std::exit(1);
}

void writeFile(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(content.data(), 1, content.size(), file) != content.size()) fail("cannot write " + path);
  std::fclose(file);
}

void writeLargeFile(const std::string& path, std::size_t size, unsigned seed) {
  std::vector<char> block(kMiB);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  const platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file) fail("cannot create " + path);
  for (std::size_t done = 0; done < size; done += block.size()) {
    if (::write(file.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size())) fail("cannot write " + path);
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The folders of one run: the console's machine (this process), the site's machine,
// the packages and the plain push's folder. Removed at the end.
class BenchFolders {
 public:
  BenchFolders() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brisvane-update-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    path_ = pattern;
    for (const char* folder : {"console/drives/c/work", "site", "site-work", "large", "small", "plain"}) {
      fs::create_directories(path_ + "/" + folder);
    }
  }
  BenchFolders(const BenchFolders&) = delete;
  BenchFolders& operator=(const BenchFolders&) = delete;
  ~BenchFolders() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] std::string operator/(const std::string& below) const { return path_ + "/" + below; }

 private:
  std::string path_;
};

// The site's machine: a product whose identity names no window, and a running site.
class BenchSite {
 public:
  explicit BenchSite(const BenchFolders& folders) : root_(folders / "site"), work_(folders / "site-work") {
    const std::string product = root_ + "/drives/c/Bench/Product";
    fs::create_directories(product + "/data");
    writeFile(product + "/data/idFile.dat", "Brisvane bench: no window has this title");
    writeFile(product + "/product.txt", "version 1\n");
    reg({"add", "HKLM\\software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST", "/v", "InstalledPath",
         "/d", "C:\\Bench\\Product", "/f"});
    reg({"add", "HKLM\\software\\vrenko", "/v", "version", "/d", kInstalledVersion, "/f"});
    start();
  }

  [[nodiscard]] unsigned port() const { return port_; }
  [[nodiscard]] std::size_t peakMemory() const { return process_->peakMemory(); }
  [[nodiscard]] double processorSeconds() const { return process_->processorSeconds(); }
  void waitForLine(const char* text) const {
    if (!process_->waitForLine(text, kPatience)) fail(std::string("the site did not print \"") + text + "\"");
  }
  void stop() const { process_->stop(60s); }
  [[nodiscard]] const std::string& output() const { return process_->output(); }
  // Makes the site trust this one key, or (empty) none.
  void trust(const std::string& key) const {
    reg({"add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys", "/d", key, "/f"});
  }

 private:
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const {
    const char* path = std::getenv("PATH");
    return {{"BRISVANE_ROOT", root_},
            {"PATH", std::string(BRISVANE_BINARY_DIR) + "/bin" + (path != nullptr ? std::string(":") + path : "")}};
  }
  void reg(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {brisvaneCommand(), "reg"});
    std::string output;
    if (testsupport::runToEnd({.argv = arguments, .environment = environment(), .directory = work_}, 60s, &output) != 0) fail("brisvane reg failed: " + output);
  }
  void start() {
    // A port just freed by the system; another is tried when someone takes it first.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = freePort();
      process_ = std::make_unique<testsupport::ChildProgram>(testsupport::ChildStart{
          .argv = {brisvaneCommand(), "site", "--port", std::to_string(port_)}, .environment = environment(), .directory = work_});
      const auto line = process_->waitForLine("site: ", 60s);
      if (line && line->starts_with("site: listening")) return;
    }
    fail("the site did not start: " + process_->output());
  }
  static unsigned freePort() {
    const platform::UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fail("no free port");
    }
    return ntohs(address.sin_port);
  }

  std::string root_;
  std::string work_;
  unsigned port_ = 0;
  std::unique_ptr<testsupport::ChildProgram> process_;
};

// The console host's window: notes when the transfer begins and ends and how the
// update ends.
class PushWindow : public CWnd {
 public:
  PushWindow() { CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr); }
  ~PushWindow() override { DestroyWindow(); }

  std::optional<Clock::time_point> firstFile;
  std::optional<Clock::time_point> transferDone;
  std::optional<bool> installed;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    using namespace brisvane;
    const UINT firstState = kMsgUpdateStateOffset + kStateClosingApplication;
    if (message == kMsgFileTransfer && lParam == kFileBegins && !firstFile) firstFile = Clock::now();
    if (message == firstState && !transferDone) transferDone = Clock::now();
    if (message == kMsgUpdateStateOffset + kStateSetupSucceeded) installed = true;
    const bool failed = message == kMsgPeerClosed || message == kMsgSiteBusy ||
                        (message == kMsgConnect && wParam == 0) || (message == kMsgVersionCheck && lParam == kVersionChecked && wParam == 0) ||
                        (message == kMsgFileTransfer && lParam == kFileEnded && wParam == 0) ||
                        message == kMsgUpdateStateOffset + kStateNoIdentity ||
                        message == kMsgUpdateStateOffset + kStateApplicationWaitFailed ||
                        message == kMsgUpdateStateOffset + kStateBackupFailed ||
                        message == kMsgUpdateStateOffset + kStateSetupFailed;
    if (failed && !installed) installed = false;
    if (message >= kMsgConnect && message <= kMsgUpdateStateLast) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

struct PushTimes {
  double transfer;  // seconds from the first file's start to the site's first state after it
  double whole;     // seconds from the connect to the site's report that setup succeeded
};

// One update from a console in this process; the site is then waited for until it
// has seen the console go.
PushTimes pushOnce(CPackageManager& package, const BenchSite& site) {
  PushWindow window;
  PushTimes times{};
  {
    CUpdateTransacation session;
    session.SetCommWnd(&window);
    session.SetHWnd(window.m_hWnd);
    if (session.SetPackageManager(&package) != 0) fail("the package did not pass its check");
    const auto start = Clock::now();
    session.ConnectTo("127.0.0.1", static_cast<int>(site.port()));
    platform::PumpOptions options;
    options.done = [&] { return window.installed.has_value(); };
    platform::pumpMessages(platform::deadlineAfter(static_cast<DWORD>(kPatience / 1ms)), options);
    if (window.installed != true || !window.firstFile || !window.transferDone) fail("the update did not succeed");
    times.whole = std::chrono::duration<double>(Clock::now() - start).count();
    times.transfer = std::chrono::duration<double>(*window.transferDone - *window.firstFile).count();
  }
  site.waitForLine("site: connection closed");
  return times;
}

void removeFilesOf(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) fs::remove_all(entry.path(), ignored);
}

// A package folder: its version file, the instant setup, and the files given.
void writePackage(const std::string& folder) {
  writeFile(folder + "/version.txt", kPackageVersion);
  writeFile(folder + "/setup.exe", kInstantSetup);
  ::chmod((folder + "/setup.exe").c_str(), 0755);
}

const char* verdict(bool met) { return met ? "goal met" : "goal MISSED"; }

struct SignedComparison {
  double unsignedPush;  // median seconds
  double signedPush;
  double consoleCheck;  // the console's check of the signed package before it connects
  double unsignedSiteProcessor;  // the site's processor seconds per push, mean
  double signedSiteProcessor;
};

// The large package's files linked into a folder of their own and signed there; the
// signed and unsigned pushes alternate, the site trusting the key for the signed ones only.
SignedComparison compareSignedPush(const std::string& large, const std::string& folder, CPackageManager& unsignedPackage,
                                   const BenchSite& site) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(large)) {
    fs::create_hard_link(entry.path(), folder + "/" + entry.path().filename().string());
  }
  const auto key = brisvane::PackageSigningKey::generate();
  if (!key || !brisvane::signPackage(folder.c_str(), *key).done) fail("the package could not be signed");
  CPackageManager signedPackage;
  if (signedPackage.SetPackage(folder.c_str(), 1) != 0) fail("the signed package did not pass its check");

  std::vector<double> unsignedTimes;
  std::vector<double> signedTimes;
  std::vector<double> checkTimes;
  double unsignedProcessor = 0;
  double signedProcessor = 0;
  for (int run = 0; run < kSignedRuns; ++run) {
    auto unsignedPush = [&] {
      site.trust("");
      const double before = site.processorSeconds();
      unsignedTimes.push_back(pushOnce(unsignedPackage, site).transfer);
      unsignedProcessor += site.processorSeconds() - before;
    };
    if (run % 2 == 0) unsignedPush();
    const auto checkStart = Clock::now();
    if (!brisvane::verifyPackage(folder.c_str()).valid) fail("the signed package did not verify");
    checkTimes.push_back(std::chrono::duration<double>(Clock::now() - checkStart).count());
    site.trust(key->publicKey().text());
    const double before = site.processorSeconds();
    signedTimes.push_back(pushOnce(signedPackage, site).transfer);
    signedProcessor += site.processorSeconds() - before;
    if (run % 2 == 1) unsignedPush();
  }
  site.trust("");
  // Each signed push was checked, not merely installed.
  std::size_t verified = 0;
  for (auto at = site.output().find("site: package signature verified"); at != std::string::npos;
       at = site.output().find("site: package signature verified", at + 1)) {
    ++verified;
  }
  if (verified != static_cast<std::size_t>(kSignedRuns)) fail("the site did not verify every signed push");
  return {median(unsignedTimes), median(signedTimes), median(checkTimes), unsignedProcessor / kSignedRuns,
          signedProcessor / kSignedRuns};
}

// This process's processor time so far, user and system, in seconds.
double ownProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
  const BenchFolders folders;
  platform::setMachineRoot(folders / "console");
  // The package's check run writes its result into the current directory.
  if (!SetCurrentDirectoryA("C:\\work")) fail("cannot enter the console's work folder");

  std::printf("bench_update: writing a package of %d files of %zu MiB\n", kLargeFiles, kLargeFileSize / kMiB);
  std::fflush(stdout);
  const std::string large = folders / "large";
  writePackage(large);
  std::vector<std::string> largeFiles;
  for (int i = 0; i < kLargeFiles; ++i) {
    largeFiles.push_back(large + "/part" + std::to_string(i) + ".bin");
    writeLargeFile(largeFiles.back(), kLargeFileSize, static_cast<unsigned>(i));
  }
  std::vector<std::string> allLargeFiles = largeFiles;
  allLargeFiles.push_back(large + "/version.txt");
  allLargeFiles.push_back(large + "/setup.exe");

  const std::string small = folders / "small";
  writePackage(small);
  const std::size_t smallHeader = fs::file_size(small + "/version.txt") + fs::file_size(small + "/setup.exe");
  writeFile(small + "/payload.dat", std::string(kSmallPackageSize - smallHeader, 'p'));

  CPackageManager largePackage;
  CPackageManager smallPackage;
  if (largePackage.SetPackage(large.c_str(), 1) != 0 || smallPackage.SetPackage(small.c_str(), 1) != 0) {
    fail("a package did not pass its check");
  }

  const BenchSite site(folders);
  const std::size_t siteStartMemory = site.peakMemory();

  std::vector<double> updateTimes;
  std::vector<double> plainTimes;
  double consoleProcessor = 0;
  double siteProcessor = 0;
  for (int run = 0; run < kLargeRuns; ++run) {
    auto plain = [&] {
      const double took = bench::plainPush(allLargeFiles, folders / "plain");
      if (took < 0) fail("the plain push failed");
      plainTimes.push_back(took);
      removeFilesOf(folders / "plain");
    };
    if (run % 2 == 1) plain();
    const double consoleBefore = ownProcessorSeconds();
    const double siteBefore = site.processorSeconds();
    updateTimes.push_back(pushOnce(largePackage, site).transfer);
    consoleProcessor += ownProcessorSeconds() - consoleBefore;
    siteProcessor += site.processorSeconds() - siteBefore;
    if (run % 2 == 0) plain();
  }
  const std::size_t sitePeak = site.peakMemory();
  const SignedComparison signing = compareSignedPush(large, folders / "signed", largePackage, site);

  std::vector<double> wholeTimes;
  for (int run = 0; run < kSmallRuns; ++run) wholeTimes.push_back(pushOnce(smallPackage, site).whole);
  site.stop();

  const double bytes = static_cast<double>(kLargeFiles * kLargeFileSize);
  const double update = median(updateTimes);
  const double plain = median(plainTimes);
  const double ratio = plain / update;
  const std::size_t memoryGoal = kLargeFileSize + kMemoryAllowance;
  const double whole = median(wholeTimes);
  std::printf("update push, %d x %zu MiB: %.3f s, %.0f MiB/s (median of %d)\n", kLargeFiles, kLargeFileSize / kMiB,
              update, bytes / kMiB / update, kLargeRuns);
  std::printf("plain TCP push, same files: %.3f s, %.0f MiB/s (median of %d)\n", plain, bytes / kMiB / plain, kLargeRuns);
  std::printf("processor time per update push: console %.3f s, site %.3f s (mean)\n", consoleProcessor / kLargeRuns,
              siteProcessor / kLargeRuns);
  std::printf("throughput ratio update/plain: %.2f (goal >= %.2f): %s\n", ratio, kRatioGoal, verdict(ratio >= kRatioGoal));
  const double signedRatio = signing.unsignedPush / signing.signedPush;
  std::printf("signed push to a site that trusts its key, same files: %.3f s, %.0f MiB/s (median of %d)\n",
              signing.signedPush, bytes / kMiB / signing.signedPush, kSignedRuns);
  std::printf("unsigned push to a site that trusts no key, same files: %.3f s, %.0f MiB/s (median of %d)\n",
              signing.unsignedPush, bytes / kMiB / signing.unsignedPush, kSignedRuns);
  std::printf("throughput ratio signed/unsigned: %.2f (goal >= %.2f): %s\n", signedRatio, kSignedRatioGoal,
              verdict(signedRatio >= kSignedRatioGoal));
  std::printf("site processor time per push: signed %.3f s, unsigned %.3f s (mean)\n", signing.signedSiteProcessor,
              signing.unsignedSiteProcessor);
  std::printf("console's check of the signed package before it connects: %.3f s, %.0f MiB/s (median of %d)\n",
              signing.consoleCheck, bytes / kMiB / signing.consoleCheck, kSignedRuns);
  std::printf("site peak memory: %.0f MiB (at start %.0f MiB; goal <= %.0f MiB): %s\n",
              static_cast<double>(sitePeak) / kMiB, static_cast<double>(siteStartMemory) / kMiB,
              static_cast<double>(memoryGoal) / kMiB, verdict(sitePeak != 0 && sitePeak <= memoryGoal));
  std::printf("whole update, 3 files, %zu bytes: %.3f s (median of %d; goal <= %.1f s): %s\n", kSmallPackageSize,
              whole, kSmallRuns, kWholeUpdateGoal, verdict(whole <= kWholeUpdateGoal));
  return 0;
}
