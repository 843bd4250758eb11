// A site killed (SIGKILL) at each step of an update, then started again: before it
// serves anyone it leaves the product either old or new, file by file, never a mix,
// keeps a whole backup, and the next update succeeds.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/FileTrace.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/PowerCut.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/FileWait.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

using testsupport::PrintTo;

namespace fs = std::filesystem;

constexpr const char* kProductV2Version = "2.0.0.0002";

std::string examplePackage() { return sourcePath("examples/package"); }

// Whether a process has ended (a zombie that nobody has reaped yet counts).
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// One site machine for the suite; each case installs version 1 afresh and runs its
// own sites on it.
class CrashRecovery : public ConsoleTest {
 protected:
  static void SetUpTestSuite() { machine_ = std::make_unique<SiteMachine>(); }
  static void TearDownTestSuite() { machine_.reset(); }
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(machine_->reinstallProduct());
  }

  [[nodiscard]] static SiteMachine& machine() { return *machine_; }

  // The product is version 1 or version 2 whole, its files and its recorded version
  // alike: which one, or "a mix".
  [[nodiscard]] static std::string productState() {
    const FileTree product = readTree(machine().installedFolder());
    const auto version = machine().installedVersion();
    if (product == productV1Files() && version == kProductV1Version) return "old";
    if (product == productV2Files() && version == kProductV2Version) return "new";
    std::ostringstream mix;
    mix << "a mix: version " << version.value_or("none") << ", files";
    for (const auto& [path, content] : product) mix << " " << path;
    return mix.str();
  }

  // A push by this process's console that ends however it ends (the site may die
  // under it); then the console is gone.
  void pushAndForget(unsigned port, const std::string& package) {
    if (machine().installedVersion() == kProductV2Version) person().answer(IDYES);  // "same version"
    ASSERT_EQ(console().usePackage(package), 0);
    EXPECT_TRUE(console().push(port));
    dropConsole();
  }

  // The next update of the example package, by a site started normally: it succeeds.
  void expectNextUpdateSucceeds() {
    auto site = machine().startSite();
    ASSERT_NE(site, nullptr);
    if (machine().installedVersion() == kProductV2Version) person().answer(IDYES);
    ASSERT_EQ(console().usePackage(examplePackage()), 0);
    ASSERT_TRUE(console().push(site->port())) << site->output();
    EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded))
        << site->output();
    dropConsole();
    EXPECT_TRUE(site->waitForLine("site: connection closed"));
    EXPECT_EQ(site->stop(), 0);
    EXPECT_EQ(productState(), "new");
  }

  static inline std::unique_ptr<SiteMachine> machine_;
};

struct CrashRow {
  const char* name;
  const char* crashAt;  // BRISVANE_CRASH_AT
  bool failingSetup;    // the package's setup fails, so the backup is restored
  const char* recovery; // what the restarted site says it did
};

class CrashAtStep : public CrashRecovery, public ::testing::WithParamInterface<CrashRow> {};

TEST_P(CrashAtStep, LeavesTheOldProductAndAWholeBackup) {
  const CrashRow& row = GetParam();
  // The last good backup, from an earlier update.
  writeHostFile(machine().backupFolder() + "/earlier-backup.txt", "the last good backup\n");
  const FileTree earlierBackup = readTree(machine().backupFolder());
  PackageFolder package;
  {
    auto site = machine().startSite({}, {{"BRISVANE_CRASH_AT", row.crashAt}});
    ASSERT_NE(site, nullptr);
    if (row.failingSetup) {
      ASSERT_EQ(console().usePackage(package.path()), 0);
      package.addFile("FAIL", "this package fails on purpose\n");
    } else {
      ASSERT_EQ(console().usePackage(package.path()), 0);
    }
    ASSERT_TRUE(console().push(site->port()));
    EXPECT_TRUE(console().received(brisvane::kMsgPeerClosed)) << site->output();
    EXPECT_FALSE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded));
    dropConsole();
  }

  auto restarted = machine().startSite();
  ASSERT_NE(restarted, nullptr);
  EXPECT_NE(restarted->output().find(row.recovery), std::string::npos) << restarted->output();
  EXPECT_EQ(restarted->stop(), 0);
  EXPECT_EQ(productState(), "old");
  FileTree backup = readTree(machine().backupFolder());
  if (backup != earlierBackup) {
    // The new backup was whole and took the old one's place.
    EXPECT_FALSE(backup.extract("history.dat").empty());
    EXPECT_EQ(backup, productV1Files());
  }
  for (const char* left : {".new", ".ready", ".old"}) EXPECT_FALSE(hostExists(machine().backupFolder() + left));
  EXPECT_FALSE(machine().hasDownloadFolder());
  expectNextUpdateSucceeds();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CrashAtStep,
    ::testing::Values(
        CrashRow{"backup", "backup-built", false, "broken off before its setup ran"},
        CrashRow{"swapOfBackups", "backup-swap", false, "broken off before its setup ran"},
        CrashRow{"restore", "restore-emptied", true, "restored from the last good backup"},
        // Started suspended: a setup the journal does not name yet never runs, and
        // one it names ends unrun with the site that held it back.
        CrashRow{"setupStarted", "setup-started", false, "restored from the last good backup"},
        CrashRow{"setupRecorded", "setup-recorded", false, "restored from the last good backup"}),
    RowName());

// While the last good backup cannot be put back, it is the only good one: every
// update is refused before setup (210), the backup is kept, and each start tries
// the restore again.
TEST_F(CrashRecovery, ARestoreThatKeepsFailingRefusesUpdatesAndKeepsTheBackup) {
  PackageFolder failing;
  {
    auto site = machine().startSite({}, {{"BRISVANE_CRASH_AT", "restore-emptied"}});
    ASSERT_NE(site, nullptr);
    ASSERT_EQ(console().usePackage(failing.path()), 0);
    failing.addFile("FAIL", "this package fails on purpose\n");
    ASSERT_TRUE(console().push(site->port()));
    dropConsole();
  }
  FileTree backup = readTree(machine().backupFolder());
  ASSERT_TRUE(backup.contains("history.dat")) << "the crash came before the backup was made";
  // The file layer refuses to overwrite a read-only file: the restore cannot finish.
  const std::string blocker = machine().installedFolder() + "/readme.txt";
  writeHostFile(blocker, "in the way\n");
  fs::permissions(blocker, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  auto site = machine().startSite();
  ASSERT_NE(site, nullptr);
  EXPECT_NE(site->output().find("could not be restored (code 134)"), std::string::npos) << site->output();
  ASSERT_EQ(console().usePackage(examplePackage()), 0);
  ASSERT_TRUE(console().push(site->port()));
  EXPECT_EQ(console().messages(), transferOf(readTree(examplePackage()).size()) + states({1330, 1332, 1333, 1334}));
  dropConsole();
  EXPECT_TRUE(site->waitForLine("site: connection closed"));
  EXPECT_EQ(site->stop(), 0);
  EXPECT_EQ(readTree(machine().backupFolder()), backup);

  fs::permissions(blocker, fs::perms::owner_write, fs::perm_options::add);
  auto restarted = machine().startSite();
  ASSERT_NE(restarted, nullptr);
  EXPECT_NE(restarted->output().find("restored from the last good backup"), std::string::npos) << restarted->output();
  EXPECT_EQ(restarted->stop(), 0);
  EXPECT_EQ(productState(), "old");
  expectNextUpdateSucceeds();
}

// The start of a test setup: the check run succeeds; the installation copies a part
// of version 2 into the product.
constexpr const char* kHalfwaySetupStart = R"SH(#!/bin/sh
result="$PWD/installerror.txt"
for arg in "$@"; do [ "$arg" = "/p" ] && { printf success > "$result"; exit 0; }; done
here=$(cd "$(dirname "$0")" && pwd)
key='HKLM\software\Microsoft\Windows\currentVersion\Uninstall\TALVENHOST'
installed=$(brisvane reg query "$key" /v InstalledPath | awk -F'    ' '$2 == "InstalledPath" { print $4 }')
target=$(brisvane path "$installed")
cp "$here/readme.txt" "$target/readme.txt"
)SH";

// A package whose setup installs part of version 2, then waits (with a child of its
// own) until it is killed; it writes its own and its child's process ids first.
void makeSetupThatStopsHalfway(const PackageFolder& package) {
  package.addFile("setup.exe", kHalfwaySetupStart + std::string(R"SH(brisvane reg add 'HKLM\software\vrenko' /v version /d "$(cat "$here/version.txt")" /f >/dev/null
sleep 120 &
echo "$$ $!" > "$PWD/setup-halfway.tmp" && mv "$PWD/setup-halfway.tmp" "$PWD/setup-halfway"
wait
cp "$here/talven.conf" "$target/talven.conf"
printf success > "$result"
)SH"));
  fs::permissions(package.path() + "/setup.exe", fs::perms::owner_all, fs::perm_options::add);
}

// `brisvane console push` of a package to the site, from a console machine of its own.
std::unique_ptr<ChildProgram> startConsolePush(unsigned port, const std::string& package,
                                               const std::string& consoleRoot) {
  ChildStart start;
  const char* path = std::getenv("PATH");
  start.argv = {brisvaneCommand(), "console", "push", "--site", "127.0.0.1:" + std::to_string(port),
                "--package", package, "--yes"};
  start.environment = {{"BRISVANE_ROOT", consoleRoot},
                       {"PATH", binaryFolder() + ":" + std::string(path != nullptr ? path : "")}};
  start.directory = consoleRoot;
  auto program = std::make_unique<ChildProgram>(start);
  EXPECT_TRUE(program->started());
  return program;
}

// Kills the site while the package's setup waits halfway (it names itself and a
// child of its own in "setup-halfway"), then starts the site again: the setup went
// on without the site until then; the restarted site ends it, with everything it
// started, and puts the old product back.
class DuringSetup : public CrashRecovery {
 protected:
  // marker: the file the package's program writes, with its own id and its child's, once halfway.
  void killHalfwayAndRestart(const PackageFolder& package, const std::string& marker = "setup-halfway") {
    const std::string halfway = machine().siteFolder() + "/" + marker;
    fs::remove(halfway);
    auto site = machine().startSite();
    ASSERT_NE(site, nullptr);
    // The console in a process of its own, so that this one can wait for the setup.
    const std::string consoleRoot = makeTempFolder("brisvane-console");
    auto push = startConsolePush(site->port(), package.path(), consoleRoot);
    ASSERT_TRUE(waitForFolderChange(machine().siteFolder(), [&] { return hostExists(halfway); })) << site->output();
    ASSERT_EQ(::kill(site->pid(), SIGKILL), 0);
    site.reset();  // reaped, not read to its end: the setup holds the site's output open
    EXPECT_EQ(push->waitForExit(), 13) << push->output();  // closed before the outcome
    removeTree(consoleRoot);
    pid_t setup = 0;
    pid_t child = 0;
    std::istringstream(readHostFile(halfway).value_or("")) >> setup >> child;
    ASSERT_GT(setup, 0);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(processEnded(setup));  // outlived the site
    EXPECT_FALSE(processEnded(child));
    EXPECT_NE(productState(), "old");

    auto restarted = machine().startSite();
    ASSERT_NE(restarted, nullptr);
    EXPECT_NE(restarted->output().find("restored from the last good backup"), std::string::npos)
        << restarted->output();
    EXPECT_TRUE(processEnded(setup));
    EXPECT_TRUE(processEnded(child));
    EXPECT_EQ(restarted->stop(), 0);
    EXPECT_EQ(productState(), "old");
    expectNextUpdateSucceeds();
  }
};

TEST_F(DuringSetup, TheRestartedSiteEndsTheSetupAndRestores) {
  PackageFolder package;
  makeSetupThatStopsHalfway(package);
  killHalfwayAndRestart(package);
}

// A setup whose child does not carry the update's mark: one that cleared its
// environment, or one the restarted site looks at while it is in execve, when the
// system shows no environment for it. It installs a part of version 2 and leaves
// that child to record the version later.
void makeSetupWithAnUnmarkedChild(const PackageFolder& package) {
  package.addFile("setup.exe", kHalfwaySetupStart + std::string(R"SH(env -i PATH="$PATH" BRISVANE_ROOT="$BRISVANE_ROOT" sh -c "sleep 120; brisvane reg add 'HKLM\\software\\vrenko' /v version /d 2.0.0.0002 /f" &
echo "$$ $!" > "$PWD/setup-halfway.tmp" && mv "$PWD/setup-halfway.tmp" "$PWD/setup-halfway"
wait
)SH"));
  fs::permissions(package.path() + "/setup.exe", fs::perms::owner_all, fs::perm_options::add);
}

// The whole process group is ended, whatever its members' environment says, before
// the restore: no member writes the new version afterwards.
TEST_F(DuringSetup, TheRestartedSiteEndsAChildWithoutTheMark) {
  PackageFolder package;
  makeSetupWithAnUnmarkedChild(package);
  killHalfwayAndRestart(package);
}

// Killed while the package's health program checks the new product: the update is
// not over, so the restarted site ends the program with its child and restores.
TEST_F(DuringSetup, TheRestartedSiteEndsAHealthCheckAndRestores) {
  PackageFolder package;
  package.addFile("health.exe", R"SH(#!/bin/sh
sleep 120 &
echo "$$ $!" > "$PWD/health-halfway.tmp" && mv "$PWD/health-halfway.tmp" "$PWD/health-halfway"
wait
)SH");
  fs::permissions(package.path() + "/health.exe", fs::perms::owner_all, fs::perm_options::add);
  killHalfwayAndRestart(package, "health-halfway");
}

// Killed in the middle of a file: the part of it that was written does not outlive
// the site's restart.
TEST_F(CrashRecovery, DuringTheTransferThePartialFileGoes) {
  auto site = machine().startSite();
  ASSERT_NE(site, nullptr);
  {
    WirePeer peer(site->port());
    peer.send(brisvane::kPacketTransactionBegin);
    peer.sendFile("first.txt", "a whole file\n");
    ASSERT_EQ(peer.receive().value_or(WirePacket{}).type, brisvane::kPacketTransactionAck);
    ASSERT_EQ(peer.receive().value_or(WirePacket{}).type, brisvane::kPacketFileAck);
    const std::string info = WirePeer::infoWith("FILENAME", "setup.exe");
    peer.sendHeader(brisvane::kPacketFile, static_cast<std::int32_t>(info.size()), 1 << 20);
    peer.sendBytes(info + std::string(256 * 1024, 'x'));  // the first quarter of its bytes
    const std::string partial = machine().downloadFolder() + "/setup.exe";
    ASSERT_TRUE(waitForFolderChange(machine().downloadFolder(), [&] {
      std::error_code error;
      return fs::file_size(partial, error) > 0 && !error;
    }));
    ASSERT_EQ(::kill(site->pid(), SIGKILL), 0);
    EXPECT_EQ(site->waitForExit(), -1);
  }
  ASSERT_TRUE(machine().hasDownloadFolder());

  auto restarted = machine().startSite();
  ASSERT_NE(restarted, nullptr);
  EXPECT_FALSE(machine().hasDownloadFolder());
  EXPECT_EQ(restarted->stop(), 0);
  EXPECT_EQ(productState(), "old");
  expectNextUpdateSucceeds();
}

// SIGKILL at random moments of updates of the example package. BRISVANE_RANDOM_KILLS
// sets how many (3 by default); every time the product afterwards is old or new and
// the next update succeeds.
TEST_F(CrashRecovery, AtRandomMomentsTheProductIsOldOrNewAndTheNextUpdateSucceeds) {
  const char* setting = std::getenv("BRISVANE_RANDOM_KILLS");
  const int rounds = setting != nullptr ? std::atoi(setting) : 3;
  std::mt19937 random(std::random_device{}());

  // How long an update takes here, so that the moments cover all of it.
  auto timed = machine().startSite();
  ASSERT_NE(timed, nullptr);
  const auto began = std::chrono::steady_clock::now();
  pushAndForget(timed->port(), examplePackage());
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  EXPECT_TRUE(timed->waitForLine("site: connection closed"));
  EXPECT_EQ(timed->stop(), 0);

  int good = 0;
  int old = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(machine().reinstallProduct());
    auto site = machine().startSite();
    ASSERT_NE(site, nullptr);
    const auto moment = std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, static_cast<long>(length.count() * 11 / 10))(random));
    // The moment is the one thing chosen here: the killer waits for nothing else.
    std::thread killer([moment, pid = site->pid()] {
      std::this_thread::sleep_for(moment);
      ::kill(pid, SIGKILL);
    });
    pushAndForget(site->port(), examplePackage());
    killer.join();
    site.reset();  // reaped: a setup that outlived it may hold its output open

    auto restarted = machine().startSite();
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(restarted->stop(), 0);
    const std::string state = productState();
    EXPECT_TRUE(state == "old" || state == "new") << state << "\n" << restarted->output();
    old += state == "old" ? 1 : 0;
    const bool wasGood = (state == "old" || state == "new") && !HasFailure();
    expectNextUpdateSucceeds();
    if (wasGood && !HasFailure()) ++good;
  }
  std::cout << "SIGKILL at " << rounds << " random moments: the product old or new and the next update "
            << "succeeding " << good << " of " << rounds << " times (" << old << " old, " << rounds - old
            << " new)\n";
  EXPECT_EQ(good, rounds);
}

// The registry's files as they are, put back by `restore`: SQLite syncs every
// transaction itself, so what a power cut keeps of them is what they hold now.
class RegistryCopy {
 public:
  explicit RegistryCopy(const std::string& root) : root_(root), copy_(root + "/registry-at-cut") {
    fs::create_directories(copy_);
    for (const char* suffix : {"", "-wal"}) {
      std::error_code error;
      fs::copy_file(root_ + "/registry.db" + suffix, copy_ + "/registry.db" + suffix,
                    fs::copy_options::overwrite_existing, error);
    }
  }
  void restore() const {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(root_ + "/registry.db" + suffix);
    for (const char* suffix : {"", "-wal"}) {
      std::error_code error;
      fs::copy_file(copy_ + "/registry.db" + suffix, root_ + "/registry.db" + suffix, error);
    }
  }

 private:
  std::string root_;
  std::string copy_;
};

// How many syncs the site's first thread made before the first of an update's (one
// of a file or folder below `driveC`); -1 when the trace shows none.
int syncsBefore(const std::vector<TracedCall>& calls, const std::string& driveC) {
  if (calls.empty()) return -1;
  const pid_t site = calls.front().pid;  // its execve
  int count = 0;
  for (const auto& call : calls) {
    if (call.pid != site || (call.name != "fsync" && call.name != "fdatasync")) continue;
    if (!call.descriptors.empty() && call.descriptors.front().starts_with(driveC)) return count;
    ++count;
  }
  return -1;
}

// The call after which the setup may run: the journal names its process.
std::size_t setupMayRunAfter(const std::vector<TracedCall>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name.starts_with("rename") && calls[i].names.size() >= 2 &&
        calls[i].names[1].ends_with("/SITE_UPDATE/program")) {
      return i;
    }
  }
  return calls.size();
}

struct CutRow {
  const char* name;
  PowerCut cut;
};

void PrintTo(const CutRow& row, std::ostream* out) { *out << row.name; }

class PowerCutAfterASync : public CrashRecovery, public ::testing::WithParamInterface<CutRow> {};

// A power cut right after each sync the site makes during an update: for the state
// the cut could leave on the disk (see PowerCut.h), the site started on it leaves
// the product old or new, and the next update succeeds.
TEST_P(PowerCutAfterASync, LeavesTheProductOldOrNew) {
  // The syncs of the site's start come first; the update's are counted from there.
  int startSyncs = -1;
  {
    ASSERT_TRUE(machine().reinstallProduct());
    const std::string trace = machine().root() + "/whole.trace";
    auto site = machine().startSite({}, tracedEnvironment(), fileTracer(trace));
    ASSERT_NE(site, nullptr);
    pushAndForget(site->port(), examplePackage());
    EXPECT_TRUE(site->waitForLine("site: connection closed"));
    if (const pid_t traced = tracedChild(site->pid()); traced > 0) ::kill(traced, SIGTERM);
    site->waitForExit();
    startSyncs = syncsBefore(readFileTrace(trace).value_or(std::vector<TracedCall>{}), machine().driveC());
  }
  ASSERT_GE(startSyncs, 0);
  int cuts = 0;
  int syncs = 0;
  std::vector<TreeState> tried;
  for (int sync = startSyncs + 1;; ++sync) {
    ASSERT_LT(sync, 500) << "the update never ended";
    SCOPED_TRACE("power cut after sync " + std::to_string(sync));
    ASSERT_TRUE(machine().reinstallProduct());
    // The last good backup, from an earlier update: the update's swap retires it.
    fs::create_directories(machine().backupFolder());
    writeHostFile(machine().backupFolder() + "/earlier-backup.txt", "the last good backup\n");
    const TreeState before = readState(machine().driveC());
    const std::string trace = machine().root() + "/cut.trace";
    {
      auto site = machine().startSite({}, tracedEnvironment(), fileTracerKillingAtSync(trace, sync));
      ASSERT_NE(site, nullptr);
      ASSERT_EQ(console().usePackage(examplePackage()), 0);
      console().push(site->port());
      const bool done = console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded);
      dropConsole();
      if (done) {
        // Past its last sync: every one has had its cut.
        if (const pid_t traced = tracedChild(site->pid()); traced > 0) ::kill(traced, SIGTERM);
        site->waitForExit();
        break;
      }
      site->waitForExit();
    }
    ++syncs;
    const TreeState live = readState(machine().driveC());
    const auto calls = readFileTrace(trace);
    ASSERT_TRUE(calls);
    const RegistryCopy registry(machine().root());
    const TreeState state =
        powerCutState(machine().driveC(), before, live, *calls, setupMayRunAfter(*calls), GetParam().cut);
    if (std::find(tried.begin(), tried.end(), state) != tried.end()) continue;
    tried.push_back(state);
    ++cuts;
    writeState(machine().driveC(), state);
    registry.restore();
    auto restarted = machine().startSite();
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(restarted->stop(), 0);
    const std::string product = productState();
    EXPECT_TRUE(product == "old" || product == "new") << product << "\n" << restarted->output();
    expectNextUpdateSucceeds();
    if (HasFailure()) return;
  }
  std::cout << "power cuts (" << GetParam().name << ") after each of the site's " << syncs << " syncs of an update: "
            << cuts << " cut states tried, each leaving the product old or new and the next update succeeding\n";
  // Each cut leaves a state of its own where the entries are lost; bytes lost or torn
  // leave the same state where a sync had nothing left to sync.
  EXPECT_GE(cuts, GetParam().cut == PowerCut::EntriesAndBytesLost ? syncs : syncs / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PowerCutAfterASync,
    ::testing::Values(CutRow{"entriesAndBytesLost", PowerCut::EntriesAndBytesLost},
                      CutRow{"bytesLost", PowerCut::BytesLost}, CutRow{"bytesTorn", PowerCut::BytesTorn}),
    RowName());

}  // namespace
}  // namespace testsupport
