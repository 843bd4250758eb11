// The site's install is durable before it is told: a trace of the file calls of the
// site and of the setup it runs shows every step on the disk before the next acts
// on it. Write, sync the file, rename, sync the folder; the new backup whole on the
// disk before the old one is retired and before setup starts; the product on the
// disk before 214.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/FileTrace.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool below(const std::string& path, const std::string& folder) { return path.starts_with(folder + "/"); }

bool isSync(const TracedCall& call) { return call.name == "fsync" || call.name == "fdatasync"; }

bool writes(const TracedCall& call) {
  return call.name == "openat" &&
         (call.flags.find("O_WRONLY") != std::string::npos || call.flags.find("O_RDWR") != std::string::npos ||
          call.flags.find("O_CREAT") != std::string::npos);
}

// The path whose bytes the call writes; empty for none.
std::string writtenPath(const TracedCall& call) {
  if (writes(call)) return call.returned;
  if (call.name == "copy_file_range" && call.descriptors.size() >= 2) return call.descriptors[1];
  if ((call.name == "write" || call.name == "pwrite64" || call.name == "sendfile") && !call.descriptors.empty()) {
    return call.descriptors.front();
  }
  return {};
}

class Trace {
 public:
  Trace(std::vector<TracedCall> calls, std::string driveC) : calls_(std::move(calls)), driveC_(std::move(driveC)) {
    if (!calls_.empty()) site_ = calls_.front().pid;  // the site's execve
  }

  [[nodiscard]] const TracedCall& at(std::size_t index) const { return calls_.at(index); }
  [[nodiscard]] std::size_t size() const { return calls_.size(); }
  [[nodiscard]] const std::string& driveC() const { return driveC_; }

  [[nodiscard]] std::size_t find(const std::function<bool(const TracedCall&)>& wanted, std::size_t from = 0,
                                 std::size_t to = kNone) const {
    for (std::size_t i = from; i < calls_.size() && i < to; ++i) {
      if (wanted(calls_[i])) return i;
    }
    return kNone;
  }
  [[nodiscard]] std::size_t findLast(const std::function<bool(const TracedCall&)>& wanted) const {
    for (std::size_t i = calls_.size(); i-- > 0;) {
      if (wanted(calls_[i])) return i;
    }
    return kNone;
  }

  // A sync of the path by the site in [from, to).
  [[nodiscard]] std::size_t syncOf(const std::string& path, std::size_t from, std::size_t to = kNone) const {
    return find([&](const TracedCall& call) { return bySite(call) && isSync(call) && call.descriptors == std::vector{path}; },
                from, to);
  }
  [[nodiscard]] bool bySite(const TracedCall& call) const { return call.pid == site_; }

  [[nodiscard]] std::size_t renameBySite(const std::string& from, const std::string& to) const {
    return find([&](const TracedCall& call) {
      return bySite(call) && call.name.starts_with("rename") && call.names.size() >= 2 && call.names[0] == from &&
             call.names[1] == to;
    });
  }

  // The site's state packet: its first four bytes are the type.
  [[nodiscard]] std::size_t stateSent(int state) const {
    const std::string type{static_cast<char>(state), '\0', '\0', '\0'};
    return find([&](const TracedCall& call) {
      return bySite(call) && call.name == "sendto" && !call.names.empty() && call.names.front().starts_with(type);
    });
  }

  [[nodiscard]] std::size_t setupStarts() const {
    return find([](const TracedCall& call) {
      return call.name == "execve" && !call.names.empty() && call.names.front().ends_with("/setup.exe");
    });
  }

 private:
  std::vector<TracedCall> calls_;
  std::string driveC_;
  pid_t site_ = 0;
};

class DurableInstall : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(machine_.reinstallProduct());
    // The last good backup, from an earlier update: this one retires it.
    fs::create_directories(machine_.backupFolder());
    writeHostFile(machine_.backupFolder() + "/earlier-backup.txt", "the last good backup\n");
  }

  // One update of the example package by a site under the tracer.
  Trace tracedUpdate() {
    const std::string file = machine_.root() + "/site.trace";
    auto site = machine_.startSite({}, tracedEnvironment(), fileTracer(file));
    EXPECT_NE(site, nullptr);
    if (site == nullptr) return Trace({}, machine_.driveC());
    EXPECT_EQ(console().usePackage(sourcePath("examples/package")), 0);
    EXPECT_TRUE(console().push(site->port())) << site->output();
    EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded));
    dropConsole();
    EXPECT_TRUE(site->waitForLine("site: connection closed"));
    if (const pid_t traced = tracedChild(site->pid()); traced > 0) ::kill(traced, SIGTERM);
    site->waitForExit();
    auto calls = readFileTrace(file);
    EXPECT_TRUE(calls);
    if (::testing::Test::HasFailure()) ADD_FAILURE() << readHostFile(file).value_or("(no trace)").substr(0, 20000);
    return Trace(calls.value_or(std::vector<TracedCall>{}), machine_.driveC());
  }

  SiteMachine machine_;
};

// Before a record of the journal is relied on, its file is synced before it takes
// its name, and the folder after; nothing of the update acts before that.
TEST_F(DurableInstall, EachRecordOfTheJournalIsOnTheDiskBeforeTheNextStepActs) {
  const Trace trace = tracedUpdate();
  ASSERT_GT(trace.size(), 0u);
  const std::string journal = trace.driveC() + "/SITE_UPDATE";
  const std::size_t made = trace.find([&](const TracedCall& call) {
    return trace.bySite(call) && call.name == "mkdir" && call.names == std::vector{journal};
  });
  ASSERT_NE(made, kNone);
  const std::size_t firstRecord = trace.find([&](const TracedCall& call) {
    return trace.bySite(call) && call.name.starts_with("rename") && call.names.size() >= 2 && below(call.names[1], journal);
  });
  EXPECT_NE(trace.syncOf(trace.driveC(), made, firstRecord), kNone) << "the journal's folder is not synced in C:";

  // What the update does to the disk and the world, the journal aside.
  const auto acts = [&](const TracedCall& call) {
    for (const auto* path : {&call.returned}) {
      if (writes(call) && below(*path, trace.driveC()) && !below(*path, journal) &&
          !below(*path, trace.driveC() + "/TmpDown")) {
        return true;
      }
    }
    if ((call.name == "mkdir" || call.name.starts_with("rename") || call.name.starts_with("unlink") ||
         call.name == "rmdir") &&
        !call.names.empty() && below(call.names.front(), trace.driveC()) && !below(call.names.front(), journal) &&
        !below(call.names.front(), trace.driveC() + "/TmpDown")) {
      return true;
    }
    if (call.name == "execve" && !call.names.empty() && call.names.front().ends_with("/setup.exe")) return true;
    return trace.bySite(call) && call.name == "sendto" && !call.names.empty() &&
           static_cast<unsigned char>(call.names.front()[0]) >= brisvane::kStateNoIdentity &&
           static_cast<unsigned char>(call.names.front()[0]) <= brisvane::kStateRestoreFailed;
  };
  int records = 0;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TracedCall& call = trace.at(i);
    if (!trace.bySite(call) || !call.name.starts_with("rename") || call.names.size() < 2 ||
        !below(call.names[1], journal)) {
      continue;
    }
    ++records;
    SCOPED_TRACE(call.text);
    const std::size_t created = trace.find([&](const TracedCall& other) { return other.returned == call.names[0]; });
    ASSERT_NE(created, kNone);
    EXPECT_NE(trace.syncOf(call.names[0], created, i), kNone) << "renamed before it was synced";
    const std::size_t next = trace.find(acts, i + 1);
    EXPECT_NE(trace.syncOf(journal, i + 1, next), kNone)
        << "the journal's folder is not synced before " << (next == kNone ? "the end" : trace.at(next).text);
  }
  EXPECT_EQ(records, 3);  // begun, setup, the setup's program
}

// Every file and folder of the new backup is synced before it is marked whole, and
// its place in C: before the old backup is retired, before 211 and before setup.
TEST_F(DurableInstall, TheNewBackupIsOnTheDiskBeforeTheOldGoesAndBeforeSetup) {
  const Trace trace = tracedUpdate();
  ASSERT_GT(trace.size(), 0u);
  const std::string backup = trace.driveC() + "/SITE_BACKUP";
  const std::size_t ready = trace.renameBySite(backup + ".new", backup + ".ready");
  ASSERT_NE(ready, kNone);
  std::set<std::string> made;
  for (std::size_t i = 0; i < ready; ++i) {
    const TracedCall& call = trace.at(i);
    if (writes(call) && below(call.returned, backup + ".new")) made.insert(call.returned);
    if (call.name == "mkdir" && !call.names.empty() &&
        (call.names.front() == backup + ".new" || below(call.names.front(), backup + ".new"))) {
      made.insert(call.names.front());
    }
  }
  EXPECT_GE(made.size(), 7u);  // the product's five files, its data folder, the record
  for (const auto& path : made) {
    std::size_t last = trace.findLast([&](const TracedCall& call) { return writtenPath(call) == path; });
    if (last == kNone) last = 0;
    EXPECT_NE(trace.syncOf(path, last, ready), kNone) << path << " is not synced before the backup is marked whole";
  }
  const std::size_t retired = trace.renameBySite(backup, backup + ".old");
  const std::size_t inPlace = trace.renameBySite(backup + ".ready", backup);
  ASSERT_NE(retired, kNone);
  ASSERT_NE(inPlace, kNone);
  EXPECT_NE(trace.syncOf(trace.driveC(), ready, retired), kNone) << "the old backup is retired first";
  const std::size_t oldGoes = trace.find(
      [&](const TracedCall& call) {
        return call.name.starts_with("unlink") && !call.names.empty() && below(call.names.front(), backup + ".old");
      },
      inPlace);
  ASSERT_NE(oldGoes, kNone);
  for (const std::size_t after : {oldGoes, trace.stateSent(brisvane::kStateBackupMade), trace.setupStarts()}) {
    ASSERT_NE(after, kNone);
    EXPECT_NE(trace.syncOf(trace.driveC(), inPlace, after), kNone) << "not on the disk before " << trace.at(after).text;
  }
}

// What setup wrote into the product is synced, file by file and folder by folder,
// then the journal lets it stand, and only then 214 goes to the console.
TEST_F(DurableInstall, TheProductIsOnTheDiskBeforeTheJournalEndsAndBefore214) {
  const Trace trace = tracedUpdate();
  ASSERT_GT(trace.size(), 0u);
  const std::string product = trace.driveC() + "/Program Files/Talven";
  const std::size_t told = trace.stateSent(brisvane::kStateSetupSucceeded);
  ASSERT_NE(told, kNone);
  std::set<std::string> written;
  std::size_t lastWrite = 0;
  for (std::size_t i = trace.setupStarts(); i < told; ++i) {
    const std::string path = writtenPath(trace.at(i));
    if (!below(path, product)) continue;
    written.insert(path);
    lastWrite = i;
  }
  EXPECT_GE(written.size(), 5u);
  std::set<std::string> folders{product, fs::path(product).parent_path().string()};
  for (const auto& path : written) {
    EXPECT_NE(trace.syncOf(path, lastWrite, told), kNone) << path << " is not synced before 214";
    folders.insert(fs::path(path).parent_path().string());
  }
  std::size_t lastSync = lastWrite;
  for (const auto& folder : folders) {
    const std::size_t synced = trace.syncOf(folder, lastWrite, told);
    EXPECT_NE(synced, kNone) << folder << " is not synced before 214";
    if (synced != kNone) lastSync = std::max(lastSync, synced);
  }
  const std::string journal = trace.driveC() + "/SITE_UPDATE";
  const std::size_t ended = trace.find(
      [&](const TracedCall& call) {
        return trace.bySite(call) && call.name.starts_with("unlink") && call.names == std::vector{journal + "/setup"};
      },
      lastWrite);
  ASSERT_NE(ended, kNone);
  EXPECT_GT(ended, lastSync) << "the journal lets the product stand before it is on the disk";
  EXPECT_NE(trace.syncOf(journal, ended, told), kNone) << "the journal's end is not on the disk before 214";
}

}  // namespace
}  // namespace testsupport
