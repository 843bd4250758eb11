// The update's speed and memory, each against the simplest tool in the same run:
//
//  - a push of a 1 GiB package (four files of 256 MiB and a setup that succeeds at
//    once) from a console in this process to a `brisvane site` process over the
//    loopback, against a plain read/write TCP push and a zero-copy TCP push (sendfile
//    and splice, the machine's limit) of the same files into a folder. The update's
//    transfer runs from the first file's start to the site's first state after the
//    transfer (it has then written every file); a ratio is the tool's time over the
//    update's: 1 is as fast as the tool. Goals: at least 1.0 of the plain push and
//    0.9 of the zero-copy one. The processor time of each end is given per GiB;
//  - the site's peak resident memory (VmHWM) over those pushes; the goal is at most
//    the largest file plus 64 MiB;
//  - the whole signed update against the unsigned one, for the 1 GiB package and for
//    one of 10,000 files of 1 KiB: the console's check of the package before it
//    connects, then the push from the end of the version check to the site's first
//    state after the transfer, the signed one to the site while it trusts the signing
//    key (so it digests every file as it arrives and checks the manifest before its
//    first state), the unsigned one while it trusts no key, the two alternating;
//    "ratio" is the unsigned update's time over the signed one's, the goal is at
//    least 0.9. The console's check and the site's check after the last file are
//    given beside it;
//  - pushes of packages of 10,000 and of 30,000 files of 1 KiB in 100 folders, from
//    the end of the version check (the console then lists the package) to the site's
//    first state after the transfer, against a plain push of the same files. Goals:
//    10,000 and 100,000 files within 1.5 times the plain push; 30,000 files at most
//    3.6 times the time of 10,000 (the cost grows linearly with the number of files).
//    The plain push writes into a folder it keeps from push to push; its time into a
//    folder made new for each push, as the site's download folder is, is given beside;
//  - a whole update of a 3-file, 3 KiB package with the same setup, from the connect
//    to the site's report that setup succeeded; the goal is at most 1.5 s.
//
// Every figure is the median of several runs; each round runs the update and the
// tools in an order that turns from round to round. The site's identity file names
// no window, so nothing waits for a running application.
//
// BRISVANE_BENCH_LARGE_RUNS and BRISVANE_BENCH_MANY_RUNS set the rounds of the
// large and of the many-file pushes (default 3; 0 leaves that part out), and
// BRISVANE_BENCH_SIGNED_RUNS those of the signed comparison (default 7), and
// BRISVANE_BENCH_HUGE_RUNS those of a push of 100,000 files (default 1).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/PlainPush.h"
#include "package/PackageManager.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/MachineRoot.h"
#include "platform/sync/KernelObject.h"
#include "platform/sync/UniqueFd.h"
#include "platform/window/Pump.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "signing/PackageKey.h"
#include "signing/PackageSigner.h"
#include "transport/SendPacer.h"
#include "transport/TokenBucket.h"
#include "tests/support/ChildProgram.h"
#include "update/UpdateTransacation.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLargeFileSize = 256 * kMiB;
constexpr int kLargeFiles = 4;
constexpr int kLargeRuns = 3;
constexpr int kManyRuns = 3;
constexpr int kSmallRuns = 5;
constexpr int kHugeRuns = 1;
constexpr std::size_t kSmallPackageSize = 3 * 1024;
constexpr double kPlainRatioGoal = 1.0;
constexpr double kSignedRatioGoal = 0.9;
// The signed and unsigned pushes differ by less than the large pushes' spread, so more of them.
constexpr int kSignedRuns = 7;
constexpr int kSignedManyFiles = 10000;
constexpr double kZeroCopyRatioGoal = 0.9;
constexpr int kManyFolders = 100;
constexpr std::size_t kManyFileSize = 1024;
constexpr double kManyPlainGoal = 1.5;
constexpr double kManyLinearGoal = 3.6;
constexpr std::size_t kMemoryAllowance = 64 * kMiB;
constexpr double kWholeUpdateGoal = 1.5;
constexpr auto kPatience = 600s;
// The extension against the original protocol, same package: goal at least this
// ratio of the original push's time over the extension's (no slower, within the
// spread of runs).
constexpr int kExtensionRuns = 3;
constexpr double kExtensionRatioGoal = 0.95;
// One file of 3 GiB against one of 1 GiB, in the extension: throughput ratio goal, also
// with each against this machine writing a new file of its size in the same rounds.
constexpr int kBigFileRuns = 1;
constexpr std::size_t kGiB = std::size_t{1} << 30;
constexpr std::size_t kLargestBenchFile = 4 * kGiB;
constexpr double kBigFileRatioGoal = 0.95;
// A push under --bwlimit's cap: the rate on the wire over the transfer, against the cap.
constexpr int kCapRuns = 1;
constexpr std::uint64_t kCapRate = 16'000'000;
constexpr std::size_t kCapFileSize = 160 * kMiB;
constexpr double kCapTolerance = 0.10;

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
            {"BRISVANE_MAX_FILE_BYTES", std::to_string(kLargestBenchFile)},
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
      if (line && line->find("site: listening") != std::string::npos) return;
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

// This process's processor time so far, user and system, in seconds.
double ownProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds of the update's two ends.
struct EndProcessor {
  double console = 0;
  double site = 0;
};

// The console host's window: notes when the transfer begins and ends, the processor
// time each end has used by then, and how the update ends.
class PushWindow : public CWnd {
 public:
  explicit PushWindow(const BenchSite& site) : site_(site) {
    CreateEx(0, AfxRegisterWndClass(0), "", WS_CHILD, 0, 0, 0, 0, nullptr, nullptr);
  }
  ~PushWindow() override { DestroyWindow(); }

  std::optional<Clock::time_point> versionChecked;
  EndProcessor atFirstFile;
  EndProcessor atTransferDone;
  std::optional<Clock::time_point> firstFile;
  std::optional<Clock::time_point> transferDone;
  std::optional<Clock::time_point> allFilesSent;
  std::optional<bool> installed;
  UINT failure = 0;  // the message that ended a failed update

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    using namespace brisvane;
    const UINT firstState = kMsgUpdateStateOffset + kStateClosingApplication;
    if (message == kMsgVersionCheck && lParam == kVersionChecked && wParam == 1) versionChecked = Clock::now();
    if (message == kMsgFileTransfer && lParam == kFileBegins && !firstFile) {
      firstFile = Clock::now();
      atFirstFile = {ownProcessorSeconds(), site_.processorSeconds()};
    }
    if (message == kMsgAllFilesSent && !allFilesSent) allFilesSent = Clock::now();
    if (message == firstState && !transferDone) {
      transferDone = Clock::now();
      atTransferDone = {ownProcessorSeconds(), site_.processorSeconds()};
    }
    if (message == kMsgUpdateStateOffset + kStateSetupSucceeded) installed = true;
    const bool failed = message == kMsgPeerClosed || message == kMsgSiteBusy || message == kMsgPackageChanged ||
                        (message == kMsgConnect && wParam == 0) || (message == kMsgVersionCheck && lParam == kVersionChecked && wParam == 0) ||
                        (message == kMsgFileTransfer && lParam == kFileEnded && wParam == 0) ||
                        message == kMsgUpdateStateOffset + kStateNoIdentity ||
                        message == kMsgUpdateStateOffset + kStateApplicationWaitFailed ||
                        message == kMsgUpdateStateOffset + kStateBackupFailed ||
                        message == kMsgUpdateStateOffset + kStateSetupFailed;
    if (failed && !installed) {
      installed = false;
      failure = message;
    }
    if (message >= kMsgConnect && message <= kMsgUpdateStateLast) return 0;
    return CWnd::WindowProc(message, wParam, lParam);
  }

 private:
  const BenchSite& site_;
};

struct PushTimes {
  double transfer;  // seconds from the first file's start to the site's first state after it
  double package;   // seconds from the end of the version check to that state
  double listing;   // seconds from the end of the version check to the first file's start
  double whole;     // seconds from the connect to the site's report that setup succeeded
  double siteCheck;  // seconds from the last file's end to the site's first state
  EndProcessor transferProcessor;  // each end's processor time over `transfer`
};

// One update from a console in this process; the site is then waited for until it
// has seen the console go.
struct PushWay {
  bool extension = true;                          // false: the original protocol
  std::shared_ptr<brisvane::SendPacer> pacer;     // a bandwidth cap, or none
  std::shared_ptr<const brisvane::PackageManifest> manifest;  // a signed package's, or none
};

PushTimes pushOnce(CPackageManager& package, const BenchSite& site, const PushWay& way = {}) {
  PushWindow window(site);
  PushTimes times{};
  {
    CUpdateTransacation session;
    session.SetCommWnd(&window);
    session.SetHWnd(window.m_hWnd);
    session.SetExtensionWanted(way.extension);
    session.SetSendPacer(way.pacer);
    if (session.SetPackageManager(&package) != 0) fail("the package did not pass its check");
    session.SetSignedManifest(way.manifest);
    const auto start = Clock::now();
    session.ConnectTo("127.0.0.1", static_cast<int>(site.port()));
    platform::PumpOptions options;
    options.done = [&] { return window.installed.has_value(); };
    platform::pumpMessages(platform::deadlineAfter(static_cast<DWORD>(kPatience / 1ms)), options);
    if (window.installed != true || !window.versionChecked || !window.firstFile || !window.transferDone ||
        !window.allFilesSent) {
      const std::string& said = site.output();
      fail("the update did not succeed (message " + std::to_string(window.failure) + "); the site's last words:\n" +
           said.substr(said.size() > 2000 ? said.size() - 2000 : 0));
    }
    auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
    times.whole = seconds(Clock::now() - start);
    times.transfer = seconds(*window.transferDone - *window.firstFile);
    times.package = seconds(*window.transferDone - *window.versionChecked);
    times.listing = seconds(*window.firstFile - *window.versionChecked);
    times.siteCheck = seconds(*window.transferDone - *window.allFilesSent);
    times.transferProcessor = {window.atTransferDone.console - window.atFirstFile.console,
                               window.atTransferDone.site - window.atFirstFile.site};
  }
  site.waitForLine("site: connection closed");
  return times;
}

// Touches `bytes` of fresh memory and gives them back, just before a push that
// writes as much into new files. On a machine whose free memory goes back to its
// host (a virtual machine with free page reporting), the page cache takes memory
// freed long ago many times slower than memory freed just now (measured: 2 s
// against 0.2 s per GiB written), so without this a larger push would pay for the
// machine's memory and not for its own work.
void warmMemory(std::size_t bytes) {
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  const long page = ::sysconf(_SC_PAGESIZE);
  for (std::size_t at = 0; at < bytes; at += static_cast<std::size_t>(page)) static_cast<volatile char*>(memory)[at] = 1;
  ::munmap(memory, bytes);
}

// Seconds this machine takes to write `size` bytes into a new file, in the site's
// 64 KiB writes, from memory warmed as before a push; the file is removed after.
double newFileWrite(const std::string& path, std::size_t size) {
  std::vector<char> block(64u << 10);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
  warmMemory(size + size / 2);
  const auto start = Clock::now();
  {
    const platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) fail("cannot create " + path);
    for (std::size_t done = 0; done < size; done += block.size()) {
      if (::write(file.get(), block.data(), block.size()) != static_cast<ssize_t>(block.size())) fail("cannot write " + path);
    }
  }
  const double taken = std::chrono::duration<double>(Clock::now() - start).count();
  ::unlink(path.c_str());
  return taken;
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

int runsSetting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value >= 0 ? value : fallback;
}

// Calls each contender once per round, in an order that turns by one each round, so
// that none always runs first on a colder or last on a warmer machine.
void interleave(int rounds, const std::vector<std::function<void()>>& contenders) {
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < contenders.size(); ++i) contenders[(i + static_cast<std::size_t>(round)) % contenders.size()]();
  }
}

// One update push with the processor time of each end over its transfer added to
// `processor` (the site's install and its cleaning of the download folder are not
// part of the transfer).
PushTimes measuredPush(CPackageManager& package, const BenchSite& site, EndProcessor& processor) {
  const PushTimes times = pushOnce(package, site);
  processor.console += times.transferProcessor.console;
  processor.site += times.transferProcessor.site;
  return times;
}

// The console's check of a package before it connects, as `brisvane console push`
// makes it: the verdict, which fails the run unless it is as expected.
brisvane::PackageVerdict consoleCheck(const std::string& folder, bool expectSigned) {
  auto verdict = brisvane::checkPackageForSending(folder.c_str());
  if (verdict.signedPackage != expectSigned || (expectSigned && !verdict.valid)) {
    fail("the console's check of a package failed: " + verdict.why);
  }
  return verdict;
}

struct SignedComparison {
  // Medians, in seconds, of the whole: the console's check before it connects, then
  // the push from the end of the version check to the site's first state after the
  // transfer (the site has then checked the package). The connect's fixed pause,
  // the same for both, is left out.
  double unsignedWhole = 0;
  double signedWhole = 0;
  double unsignedCheck = 0;  // the console's check alone
  double signedCheck = 0;
  double unsignedSiteCheck = 0;  // from the last file's end to the site's first state
  double signedSiteCheck = 0;
  double unsignedSiteProcessor = 0;  // the site's processor seconds per push, mean
  double signedSiteProcessor = 0;
  std::vector<double> unsignedRounds;  // the whole of each round, in seconds
  std::vector<double> signedRounds;
};

// The package's files linked into a folder of their own and signed there, written
// back to disk before anything is timed; the signed and unsigned pushes alternate,
// the site trusting the key for the signed ones only.
SignedComparison compareSignedPush(const std::string& source, const std::string& folder, CPackageManager& unsignedPackage,
                                   const BenchSite& site, int runs) {
  fs::copy(source, folder, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  const auto key = brisvane::PackageSigningKey::generate();
  if (!key || !brisvane::signPackage(folder.c_str(), *key).done) fail("the package could not be signed");
  ::sync();
  CPackageManager signedPackage;
  if (signedPackage.SetPackage(folder.c_str(), 1) != 0) fail("the signed package did not pass its check");

  struct Side {
    std::vector<double> whole, check, siteCheck;
    double processor = 0;
  } unsignedSide, signedSide;
  const auto pushWith = [&](Side& side, const std::string& packageFolder, CPackageManager& package, bool isSigned) {
    const auto checkStart = Clock::now();
    const auto verdict = consoleCheck(packageFolder, isSigned);
    const double check = std::chrono::duration<double>(Clock::now() - checkStart).count();
    site.trust(isSigned ? key->publicKey().text() : "");
    const double before = site.processorSeconds();
    const PushTimes times = pushOnce(package, site, {.manifest = verdict.manifest});
    side.processor += site.processorSeconds() - before;
    side.check.push_back(check);
    side.whole.push_back(check + times.package);
    side.siteCheck.push_back(times.siteCheck);
  };
  interleave(runs, {[&] { pushWith(unsignedSide, source, unsignedPackage, false); },
                    [&] { pushWith(signedSide, folder, signedPackage, true); }});
  site.trust("");
  // Each signed push was checked, not merely installed.
  std::size_t verified = 0;
  for (auto at = site.output().find("site: package signature verified"); at != std::string::npos;
       at = site.output().find("site: package signature verified", at + 1)) {
    ++verified;
  }
  if (verified < static_cast<std::size_t>(runs)) fail("the site did not verify every signed push");
  std::error_code kept;
  fs::remove_all(folder, kept);
  return {median(unsignedSide.whole), median(signedSide.whole), median(unsignedSide.check), median(signedSide.check),
          median(unsignedSide.siteCheck), median(signedSide.siteCheck), unsignedSide.processor / runs,
          signedSide.processor / runs, unsignedSide.whole, signedSide.whole};
}

void printSignedComparison(const char* what, const SignedComparison& signing, int runs) {
  const double ratio = signing.unsignedWhole / signing.signedWhole;
  for (std::size_t round = 0; round < signing.signedRounds.size(); ++round) {
    std::printf("  round %zu: signed %.3f s, unsigned %.3f s\n", round + 1, signing.signedRounds[round],
                signing.unsignedRounds[round]);
  }
  std::printf("signed update, %s, to a site that trusts its key: %.3f s (console's check %.3f s, site's check after "
              "the last file %.3f s; median of %d)\n",
              what, signing.signedWhole, signing.signedCheck, signing.signedSiteCheck, runs);
  std::printf("unsigned update, %s, to a site that trusts no key: %.3f s (console's check %.3f s, site's after the "
              "last file %.3f s)\n",
              what, signing.unsignedWhole, signing.unsignedCheck, signing.unsignedSiteCheck);
  std::printf("  site processor time per push: signed %.3f s, unsigned %.3f s (mean)\n", signing.signedSiteProcessor,
              signing.unsignedSiteProcessor);
  std::printf("speed ratio signed/unsigned, %s: %.2f (goal >= %.2f): %s\n", what, ratio, kSignedRatioGoal,
              verdict(ratio >= kSignedRatioGoal));
  std::fflush(stdout);
}

// A tool's pushes of the same files: their times and the processor time of each end.
class ToolRuns {
 public:
  // newFolder: the folder is made anew for each push rather than emptied.
  ToolRuns(bench::PushMethod method, std::vector<std::string> files, std::string folder, bool newFolder = false)
      : method_(method), files_(std::move(files)), folder_(std::move(folder)), newFolder_(newFolder) {}

  void once() {
    if (newFolder_) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
      fs::create_directories(folder_);
    }
    const bench::PushOutcome outcome = bench::push(files_, folder_, method_);
    if (outcome.seconds < 0) fail("a tool's push failed");
    times_.push_back(outcome.seconds);
    sender_ += outcome.senderProcessor;
    receiver_ += outcome.receiverProcessor;
    removeFilesOf(folder_);
  }
  [[nodiscard]] double median() const { return ::median(times_); }
  [[nodiscard]] double time(int run) const { return times_.at(static_cast<std::size_t>(run)); }
  [[nodiscard]] double senderPerRun() const { return times_.empty() ? 0 : sender_ / static_cast<double>(times_.size()); }
  [[nodiscard]] double receiverPerRun() const { return times_.empty() ? 0 : receiver_ / static_cast<double>(times_.size()); }

 private:
  bench::PushMethod method_;
  std::vector<std::string> files_;
  std::string folder_;
  bool newFolder_ = false;
  std::vector<double> times_;
  double sender_ = 0;
  double receiver_ = 0;
};

// A package of `count` files of 1 KiB spread over kManyFolders folders, each name
// unique in the whole package (the site writes them all into one folder). The
// package's files, version file and setup included, go into `files`.
void writeManyFilePackage(const std::string& folder, int count, std::vector<std::string>& files) {
  fs::create_directories(folder);
  writePackage(folder);
  files = {folder + "/version.txt", folder + "/setup.exe"};
  const std::string content(kManyFileSize, 'm');
  for (int f = 0; f < kManyFolders; ++f) {
    const std::string sub = folder + "/folder" + std::to_string(f);
    fs::create_directories(sub);
    for (int i = f; i < count; i += kManyFolders) {
      files.push_back(sub + "/file" + std::to_string(i) + ".dat");
      writeFile(files.back(), content);
    }
  }
}

// The many-file pushes of one package size: the update's and the plain push's times.
struct ManyFileFigures {
  double update = 0;   // median, from the end of the version check to the transfer's end
  double listing = 0;  // median, from the end of the version check to the first file
  double plain = 0;    // median of the plain push
  double plainNewFolder = 0;  // median of the plain push into a folder made for it
};

ManyFileFigures manyFilePushes(const BenchFolders& folders, const BenchSite& site, int count, int runs) {
  const std::string folder = folders / ("many" + std::to_string(count));
  std::vector<std::string> files;
  writeManyFilePackage(folder, count, files);
  ::sync();
  CPackageManager package;
  if (package.SetPackage(folder.c_str(), 1) != 0) fail("the many-file package did not pass its check");
  ToolRuns plain(bench::PushMethod::Plain, files, folders / "plain");
  ToolRuns plainNewFolder(bench::PushMethod::Plain, files, folders / "plain-new", true);
  std::vector<double> updates;
  std::vector<double> listings;
  EndProcessor processor;
  interleave(runs, {[&] {
                      const PushTimes times = measuredPush(package, site, processor);
                      updates.push_back(times.package);
                      listings.push_back(times.listing);
                    },
                    [&] { plain.once(); }, [&] { plainNewFolder.once(); }});
  std::error_code kept;
  fs::remove_all(folder, kept);
  const ManyFileFigures figures{median(updates), median(listings), plain.median(), plainNewFolder.median()};
  std::printf("update push, %d files of 1 KiB in %d folders: %.3f s (listing %.3f s), plain push %.3f s, "
              "update/plain %.2f (median of %d)\n",
              count, kManyFolders, figures.update, figures.listing, figures.plain, figures.update / figures.plain, runs);
  std::printf("  per file: update %.1f us, plain %.1f us, update/plain %.2f\n", figures.update / count * 1e6,
              figures.plain / count * 1e6, figures.update / figures.plain);
  std::printf("  plain push into a folder made new for it: %.3f s, %.1f us per file, update/that %.2f\n",
              figures.plainNewFolder, figures.plainNewFolder / count * 1e6, figures.update / figures.plainNewFolder);
  std::printf("  processor time per push: update console %.3f s, site %.3f s (over the files' transfer); plain "
              "sender %.3f s, receiver %.3f s (means)\n",
              processor.console / runs, processor.site / runs, plain.senderPerRun(), plain.receiverPerRun());
  std::fflush(stdout);
  return figures;
}

}  // namespace

int main() {
  const BenchFolders folders;
  platform::setMachineRoot(folders / "console");
  // The package's check run writes its result into the current directory.
  if (!SetCurrentDirectoryA("C:\\work")) fail("cannot enter the console's work folder");

  if (FILE* load = std::fopen("/proc/loadavg", "r")) {
    char text[128] = {};
    if (std::fgets(text, sizeof text, load) != nullptr) std::printf("bench_update: load %s", text);
    std::fclose(load);
  }
  std::printf("bench_update: writing a package of %d files of %zu MiB\n", kLargeFiles, kLargeFileSize / kMiB);
  std::fflush(stdout);
  const std::string large = folders / "large";
  writePackage(large);
  std::vector<std::string> largeFiles;
  for (int i = 0; i < kLargeFiles; ++i) {
    largeFiles.push_back(large + "/part" + std::to_string(i) + ".bin");
    writeLargeFile(largeFiles.back(), kLargeFileSize, static_cast<unsigned>(i));
  }
  // Written back before anything is timed: otherwise the first rounds share the
  // disk with that writing.
  ::sync();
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

  const int largeRuns = runsSetting("BRISVANE_BENCH_LARGE_RUNS", kLargeRuns);
  const int manyRuns = runsSetting("BRISVANE_BENCH_MANY_RUNS", kManyRuns);
  const double gib = static_cast<double>(kLargeFiles * kLargeFileSize) / static_cast<double>(1U << 30);
  if (largeRuns > 0) {
    std::vector<double> updateTimes;
    EndProcessor processor;
    ToolRuns plain(bench::PushMethod::Plain, allLargeFiles, folders / "plain");
    ToolRuns zeroCopy(bench::PushMethod::ZeroCopy, allLargeFiles, folders / "plain");
    interleave(largeRuns, {[&] { updateTimes.push_back(measuredPush(largePackage, site, processor).transfer); },
                           [&] { plain.once(); }, [&] { zeroCopy.once(); }});
    const std::size_t sitePeak = site.peakMemory();
    for (int round = 0; round < largeRuns; ++round) {
      std::printf("  round %d: update %.3f s, plain %.3f s, zero-copy %.3f s\n", round + 1, updateTimes[round],
                  plain.time(round), zeroCopy.time(round));
    }
    const double update = median(updateTimes);
    const double bytes = static_cast<double>(kLargeFiles * kLargeFileSize);
    const double plainRatio = plain.median() / update;
    const double zeroCopyRatio = zeroCopy.median() / update;
    const std::size_t memoryGoal = kLargeFileSize + kMemoryAllowance;
    std::printf("update push, %d x %zu MiB: %.3f s, %.0f MiB/s (median of %d)\n", kLargeFiles, kLargeFileSize / kMiB,
                update, bytes / kMiB / update, largeRuns);
    std::printf("plain TCP push, same files: %.3f s, %.0f MiB/s (median of %d)\n", plain.median(),
                bytes / kMiB / plain.median(), largeRuns);
    std::printf("zero-copy TCP push, same files: %.3f s, %.0f MiB/s (median of %d)\n", zeroCopy.median(),
                bytes / kMiB / zeroCopy.median(), largeRuns);
    std::printf("processor time per GiB: update console %.3f s, site %.3f s; plain sender %.3f s, receiver %.3f s; "
                "zero-copy sender %.3f s, receiver %.3f s (means)\n",
                processor.console / largeRuns / gib, processor.site / largeRuns / gib, plain.senderPerRun() / gib,
                plain.receiverPerRun() / gib, zeroCopy.senderPerRun() / gib, zeroCopy.receiverPerRun() / gib);
    std::printf("throughput ratio update/plain: %.2f (goal >= %.2f): %s\n", plainRatio, kPlainRatioGoal,
                verdict(plainRatio >= kPlainRatioGoal));
    std::printf("throughput ratio update/zero-copy: %.2f (goal >= %.2f): %s\n", zeroCopyRatio, kZeroCopyRatioGoal,
                verdict(zeroCopyRatio >= kZeroCopyRatioGoal));
    const double fasterRatio = std::min(plain.median(), zeroCopy.median()) / update;
    std::printf("throughput ratio update/faster of plain and zero-copy (%s): %.2f (goal >= 1.00): %s\n",
                plain.median() < zeroCopy.median() ? "plain" : "zero-copy", fasterRatio, verdict(fasterRatio >= 1.0));
    std::printf("site peak memory: %.0f MiB (at start %.0f MiB; goal <= %.0f MiB): %s\n",
                static_cast<double>(sitePeak) / kMiB, static_cast<double>(siteStartMemory) / kMiB,
                static_cast<double>(memoryGoal) / kMiB, verdict(sitePeak != 0 && sitePeak <= memoryGoal));
    std::fflush(stdout);
  }
  const int signedRuns = runsSetting("BRISVANE_BENCH_SIGNED_RUNS", kSignedRuns);
  if (signedRuns > 0) {
    printSignedComparison("1 GiB", compareSignedPush(large, folders / "signed", largePackage, site, signedRuns),
                          signedRuns);
  }
  if (const int runs = runsSetting("BRISVANE_BENCH_EXTENSION_RUNS", kExtensionRuns); runs > 0) {
    std::vector<double> extension;
    std::vector<double> original;
    interleave(runs, {[&] { extension.push_back(pushOnce(largePackage, site).transfer); },
                      [&] { original.push_back(pushOnce(largePackage, site, {.extension = false}).transfer); }});
    const double bytes = static_cast<double>(kLargeFiles * kLargeFileSize);
    const double ratio = median(original) / median(extension);
    std::printf("extension push (checked pieces), same files: %.3f s, %.0f MiB/s (median of %d)\n", median(extension),
                bytes / kMiB / median(extension), runs);
    std::printf("original push (one packet a file), same files: %.3f s, %.0f MiB/s (median of %d)\n",
                median(original), bytes / kMiB / median(original), runs);
    std::printf("throughput ratio extension/original: %.2f (goal >= %.2f): %s\n", ratio, kExtensionRatioGoal,
                verdict(ratio >= kExtensionRatioGoal));
    std::fflush(stdout);
  }
  removeFilesOf(large);
  if (signedRuns > 0) {
    const std::string many = folders / "signed-many-source";
    std::vector<std::string> files;
    writeManyFilePackage(many, kSignedManyFiles, files);
    ::sync();
    CPackageManager manyPackage;
    if (manyPackage.SetPackage(many.c_str(), 1) != 0) fail("the many-file package did not pass its check");
    printSignedComparison("10,000 files", compareSignedPush(many, folders / "signed-many", manyPackage, site, signedRuns),
                          signedRuns);
    std::error_code kept;
    fs::remove_all(many, kept);
  }

  if (const int runs = runsSetting("BRISVANE_BENCH_BIGFILE_RUNS", kBigFileRuns); runs > 0) {
    const auto throughput = [&](std::size_t size) {
      const std::string folder = folders / "large";
      writePackage(folder);
      writeLargeFile(folder + "/one.bin", size, 7);
      ::sync();
      CPackageManager package;
      if (package.SetPackage(folder.c_str(), 1) != 0) fail("the one-file package did not pass its check");
      std::vector<double> times;
      std::vector<double> writes;
      for (int run = 0; run < runs; ++run) {
        writes.push_back(newFileWrite(folders / "write-baseline.bin", size));
        warmMemory(size + size / 2);
        times.push_back(pushOnce(package, site).transfer);
      }
      removeFilesOf(folder);
      const double mib = static_cast<double>(size) / kMiB;
      return std::pair{mib / median(times), mib / median(writes)};
    };
    const auto [one, oneWrite] = throughput(kGiB);
    const auto [three, threeWrite] = throughput(3 * kGiB);
    std::printf("extension push of one 1 GiB file: %.0f MiB/s; of one 3 GiB file: %.0f MiB/s (median of %d)\n", one,
                three, runs);
    std::printf("this machine writing a new file of 1 GiB: %.0f MiB/s; of 3 GiB: %.0f MiB/s (the same rounds)\n",
                oneWrite, threeWrite);
    std::printf("throughput ratio 3 GiB/1 GiB: %.2f (goal >= %.2f): %s\n", three / one, kBigFileRatioGoal,
                verdict(three / one >= kBigFileRatioGoal));
    const double against = (three / threeWrite) / (one / oneWrite);
    std::printf("the same, each against the machine's own write of its size: %.2f (goal >= %.2f): %s\n", against,
                kBigFileRatioGoal, verdict(against >= kBigFileRatioGoal));
    std::fflush(stdout);
  }

  if (const int runs = runsSetting("BRISVANE_BENCH_CAP_RUNS", kCapRuns); runs > 0) {
    const std::string folder = folders / "large";
    writePackage(folder);
    writeLargeFile(folder + "/capped.bin", kCapFileSize, 11);
    CPackageManager package;
    if (package.SetPackage(folder.c_str(), 1) != 0) fail("the capped package did not pass its check");
    std::vector<double> rates;
    for (int run = 0; run < runs; ++run) {
      auto cap = std::make_shared<brisvane::TokenBucket>(kCapRate, brisvane::capBurst(kCapRate));
      const PushTimes times = pushOnce(package, site, {.pacer = std::make_shared<brisvane::SendPacer>(
                                                          std::vector<std::shared_ptr<brisvane::TokenBucket>>{cap})});
      rates.push_back(static_cast<double>(brisvane::SendPacer::wireBytes(kCapFileSize)) / times.transfer);
    }
    removeFilesOf(folder);
    const double ratio = median(rates) / static_cast<double>(kCapRate);
    std::printf("push of %zu MiB at --bwlimit %llu: %.0f bytes/s with its headers over the transfer, %.3f of the cap "
                "(median of %d; goal within %.0f %%): %s\n",
                kCapFileSize / kMiB, static_cast<unsigned long long>(kCapRate), median(rates), ratio, runs,
                kCapTolerance * 100, verdict(ratio >= 1 - kCapTolerance && ratio <= 1 + kCapTolerance));
    std::fflush(stdout);
  }

  if (manyRuns > 0) {
    const ManyFileFigures tenThousand = manyFilePushes(folders, site, 10000, manyRuns);
    const ManyFileFigures thirtyThousand = manyFilePushes(folders, site, 30000, manyRuns);
    const double overPlain = tenThousand.update / tenThousand.plain;
    const double growth = thirtyThousand.update / tenThousand.update;
    std::printf("10,000 files: update/plain time %.2f (goal <= %.1f): %s\n", overPlain, kManyPlainGoal,
                verdict(overPlain <= kManyPlainGoal));
    std::printf("30,000 files against 10,000: time %.2f times (goal <= %.1f): %s\n", growth, kManyLinearGoal,
                verdict(growth <= kManyLinearGoal));
    if (const int hugeRuns = runsSetting("BRISVANE_BENCH_HUGE_RUNS", kHugeRuns); hugeRuns > 0) {
      const ManyFileFigures hundredThousand = manyFilePushes(folders, site, 100000, hugeRuns);
      const double hugeOverPlain = hundredThousand.update / hundredThousand.plain;
      std::printf("100,000 files: update/plain time %.2f (goal <= %.1f): %s\n", hugeOverPlain, kManyPlainGoal,
                  verdict(hugeOverPlain <= kManyPlainGoal));
    }
  }

  std::vector<double> wholeTimes;
  for (int run = 0; run < kSmallRuns; ++run) wholeTimes.push_back(pushOnce(smallPackage, site).whole);
  site.stop();

  const double whole = median(wholeTimes);
  std::printf("whole update, 3 files, %zu bytes: %.3f s (median of %d; goal <= %.1f s): %s\n", kSmallPackageSize,
              whole, kSmallRuns, kWholeUpdateGoal, verdict(whole <= kWholeUpdateGoal));
  return 0;
}
