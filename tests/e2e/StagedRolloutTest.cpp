// A staged rollout over a fleet of sites on this machine, each on a machine root of
// its own, some of whose setups fail and some whose health check fails: the rollout
// halts at the first wave over its share, no site beyond that wave is touched, every
// failed site has its product back file by file, and the JSON lines (events, waves,
// summary) agree with the versions the sites have installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/JsonText.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/ServingSite.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewVersion = "2.0.0.0002";
constexpr std::size_t kFleet = 50;
constexpr std::size_t kCanary = 2;
constexpr const char* kWaves = "10%,50%,100%";
constexpr int kWaveShares[] = {10, 50, 100};
constexpr int kCanaryMaxFailures = 0;
constexpr int kWaveMaxFailures = 10;

// Fails where the site's drive C holds "unhealthy", as a product that does not start
// there would.
constexpr const char* kHealthProgram =
    "#!/bin/sh\n"
    "marker=$(brisvane path 'C:\\unhealthy') || exit 2\n"
    "if [ -e \"$marker\" ]; then\n"
    "  printf 'the product does not answer on this site\\n' > healthreport.txt\n"
    "  exit 1\n"
    "fi\n"
    "printf 'the product answers\\n' > healthreport.txt\n";

struct Wave {
  std::size_t first;
  std::size_t end;
  int maxFailuresPercent;
};

// The waves as the operator reads them off the options: the canary, then each share
// of the sites rounded up, a share the waves before it cover adding none.
std::vector<Wave> expectedWaves(std::size_t sites) {
  std::vector<Wave> waves = {{0, kCanary, kCanaryMaxFailures}};
  for (const int share : kWaveShares) {
    const std::size_t end = (sites * static_cast<std::size_t>(share) + 99) / 100;
    if (end > waves.back().end) waves.push_back({waves.back().end, end, kWaveMaxFailures});
  }
  return waves;
}

enum class Fault { None, Setup, Health };

// From the third wave on, every third site fails, every third of those by its
// health check: the canary and the wave after it stay clean, so that the rollout
// reaches a wave that holds failures. Of 50 sites, 10 setups and 5 health checks fail.
std::vector<Fault> faultsOf(std::size_t sites, std::size_t firstFaulty) {
  std::vector<Fault> faults(sites, Fault::None);
  for (std::size_t i = firstFaulty, k = 0; i < sites; i += 3, ++k)
    faults[i] = k % 3 == 2 ? Fault::Health : Fault::Setup;
  return faults;
}

// The product's folder as it is: every file with its content, every folder by name.
FileTree productState(const SiteMachine& machine) {
  FileTree state = readTree(machine.installedFolder());
  std::error_code error;
  for (fs::recursive_directory_iterator it(machine.installedFolder(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory()) state[fs::relative(it->path(), machine.installedFolder()).string() + "/"] = "(a folder)";
  }
  return state;
}

// The push's last words on a site, from its "outcome" event: its status, or -1 for none.
std::map<std::string, int> outcomeEvents(const std::vector<Members>& lines) {
  std::map<std::string, int> outcomes;
  for (const Members& line : lines) {
    if (line.at("type") == "event" && line.at("state") == "outcome") {
      EXPECT_EQ(outcomes.count(line.at("site")), 0u) << "two outcomes for " << line.at("site");
      outcomes[line.at("site")] = std::stoi(line.at("status"));
    }
  }
  return outcomes;
}

std::vector<Members> objectsOf(const std::string& array) {
  std::vector<Members> objects;
  const auto items = Json(array).array();
  EXPECT_TRUE(items) << array;
  for (const std::string& item : items.value_or(std::vector<std::string>{})) {
    auto object = Json(item).object();
    EXPECT_TRUE(object) << item;
    if (object) objects.push_back(std::move(*object));
  }
  return objects;
}

std::string siteNames(const std::vector<std::unique_ptr<ServingSite>>& sites, const Wave& wave) {
  std::string names = "[";
  for (std::size_t i = wave.first; i < wave.end; ++i)
    names += (i > wave.first ? ",\"" : "\"") + sites[i]->address() + "\"";
  return names + "]";
}

TEST(StagedRollout, HaltsAtTheFirstWaveOverItsShareAndRestoresEveryFailedSiteExactly) {
  const std::size_t count = kFleet;
  const std::vector<Wave> waves = expectedWaves(count);
  ASSERT_GE(waves.size(), 3u);
  const std::vector<Fault> faults = faultsOf(count, waves[1].end);
  // The wave that halts: the first with more failures than its share allows.
  std::size_t halting = waves.size();
  for (std::size_t w = 0; w < waves.size() && halting == waves.size(); ++w) {
    std::size_t faulty = 0;
    for (std::size_t i = waves[w].first; i < waves[w].end; ++i) faulty += faults[i] != Fault::None ? 1 : 0;
    if (faulty * 100 > (waves[w].end - waves[w].first) * static_cast<std::size_t>(waves[w].maxFailuresPercent)) {
      halting = w;
    }
  }
  ASSERT_LT(halting, waves.size() - 1) << "the fleet leaves a wave untouched";

  PackageFolder package;
  package.addFile("health.exe", kHealthProgram);
  fs::permissions(package.path() + "/health.exe", fs::perms::owner_exec, fs::perm_options::add);
  std::vector<std::unique_ptr<ServingSite>> sites;
  std::vector<FileTree> before;
  for (std::size_t i = 0; i < count; ++i) {
    sites.push_back(std::make_unique<ServingSite>());
    ASSERT_NE(sites.back()->process, nullptr) << "site " << i;
    if (faults[i] == Fault::Setup) (void)sites.back()->breakSetup();
    if (faults[i] == Fault::Health) writeHostFile(sites.back()->machine.driveC() + "/unhealthy", "yes");
    before.push_back(productState(sites.back()->machine));
  }
  ConsoleMachine console;
  std::vector<std::string> command = {"console", "push",       "--json", "--package", package.path(),
                                      "--yes",   "--parallel", "8",      "--canary",  std::to_string(kCanary),
                                      "--waves", kWaves};
  for (const auto& site : sites) command.insert(command.end(), {"--site", site->address()});
  ProgramRun run{console.commandLine(command), console.environment()};
  run.timeoutMs = 600'000;

  const auto started = std::chrono::steady_clock::now();
  const ProgramResult result = runProgram(run);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  ASSERT_EQ(result.exitCode, 19) << "the rollout halted\n" << result.err;
  const std::vector<Members> lines = parsedLines(result.out);
  ASSERT_FALSE(lines.empty());
  const Members& summary = lines.back();
  ASSERT_EQ(summary.at("type"), "summary") << result.out;
  EXPECT_EQ(summary.at("status"), "19");

  // The waves: each begun one has its two lines, in order; none after the halt.
  std::vector<std::string> waveLines;
  for (const Members& line : lines) {
    if (line.at("type") == "wave") waveLines.push_back(line.at("wave") + " " + line.at("state"));
  }
  std::vector<std::string> expectedLines;
  for (std::size_t w = 0; w <= halting; ++w) {
    expectedLines.push_back(std::to_string(w + 1) + " begins");
    expectedLines.push_back(std::to_string(w + 1) + " ended");
  }
  EXPECT_EQ(waveLines, expectedLines);
  const std::vector<Members> summaryWaves = objectsOf(summary.at("waves"));
  ASSERT_EQ(summaryWaves.size(), waves.size()) << summary.at("waves");
  for (std::size_t w = 0; w < waves.size(); ++w) {
    EXPECT_EQ(summaryWaves[w].at("sites"), siteNames(sites, waves[w])) << "wave " << w + 1;
    EXPECT_EQ(summaryWaves[w].at("canary"), w == 0 ? "true" : "false");
    EXPECT_EQ(summaryWaves[w].at("max_failures_percent"), std::to_string(waves[w].maxFailuresPercent));
    EXPECT_EQ(summaryWaves[w].at("state"), w < halting ? "ended" : (w == halting ? "halted" : "not-begun"));
  }
  const auto halted = Json(summary.at("halted")).object();
  ASSERT_TRUE(halted) << summary.at("halted");
  EXPECT_EQ(halted->at("wave"), std::to_string(halting + 1));

  // Each site: what the summary and its events say against what it has installed.
  const std::vector<Members> entries = objectsOf(summary.at("sites"));
  ASSERT_EQ(entries.size(), count);
  const std::map<std::string, int> outcomes = outcomeEvents(lines);
  std::map<std::string, std::size_t> tally;
  std::size_t failedSetups = 0, failedHealth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& address = sites[i]->address();
    const Members& entry = entries[i];
    ASSERT_EQ(entry.at("site"), address);
    const bool reached = i < waves[halting].end;
    const std::string expected = !reached ? "not-touched" : (faults[i] == Fault::None ? "installed" : "failed");
    EXPECT_EQ(entry.at("result"), expected) << address;
    ++tally[entry.at("result")];
    const auto version = sites[i]->machine.installedVersion();
    EXPECT_EQ(version, entry.at("result") == "installed" ? kNewVersion : kProductV1Version) << address;
    const auto outcome = outcomes.find(address);
    if (!reached) {
      EXPECT_EQ(outcome, outcomes.end()) << address << " was pushed to";
      EXPECT_EQ(entry.count("status"), 0u);
    } else {
      ASSERT_NE(outcome, outcomes.end()) << address << " has no outcome event";
      EXPECT_EQ(std::to_string(outcome->second), entry.at("status")) << address;
      EXPECT_EQ(outcome->second, faults[i] == Fault::None ? 0 : 11) << address;
    }
    if (expected != "installed") {
      EXPECT_EQ(productState(sites[i]->machine), before[i]) << address << " has not its product back exactly";
    }
    failedSetups += reached && faults[i] == Fault::Setup ? 1 : 0;
    failedHealth += reached && faults[i] == Fault::Health ? 1 : 0;
  }
  const std::size_t haltingSize = waves[halting].end - waves[halting].first;
  EXPECT_LE(tally["failed"], haltingSize) << "no more sites fail than the halting wave holds";
  EXPECT_EQ(halted->at("failed"), std::to_string(tally["failed"])) << "every failure is the halting wave's";
  EXPECT_EQ(halted->at("sites"), std::to_string(haltingSize));

  std::printf(
      "figures: %zu sites in %zu waves, halted at wave %zu (%zu sites, %zu failed: %zu setups, %zu health "
      "checks); installed %zu, failed %zu, not touched %zu; %.1f s\n",
      count, waves.size(), halting + 1, haltingSize, tally["failed"], failedSetups, failedHealth, tally["installed"],
      tally["failed"], tally["not-touched"], seconds);
  for (auto& site : sites) EXPECT_EQ(site->process->stop(), 0) << site->process->output();
}

// A dry run writes the waves it would push in, and each site's answer without a result.
TEST(StagedRollout, ADryRunWritesItsPlannedWavesAndTouchesNoSite) {
  std::vector<std::unique_ptr<ServingSite>> sites;
  for (int i = 0; i < 3; ++i) {
    sites.push_back(std::make_unique<ServingSite>());
    ASSERT_NE(sites.back()->process, nullptr);
  }
  ConsoleMachine console;
  std::vector<std::string> command = {
      "console",  "push", "--json",  "--dry-run", "--package", sourcePath("examples/package"),
      "--canary", "1",    "--waves", "50%,100%"};
  for (const auto& site : sites) command.insert(command.end(), {"--site", site->address()});

  const auto result = console.brisvane(command);

  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  const std::vector<Members> lines = parsedLines(result.out);
  ASSERT_FALSE(lines.empty());
  for (const Members& line : lines) EXPECT_NE(line.at("type"), "wave") << "a dry run begins no wave";
  const Members& summary = lines.back();
  ASSERT_EQ(summary.at("type"), "summary");
  EXPECT_EQ(summary.at("halted"), "null");
  const std::vector<Members> waves = objectsOf(summary.at("waves"));
  ASSERT_EQ(waves.size(), 3u) << summary.at("waves");
  for (std::size_t w = 0; w < waves.size(); ++w) {
    EXPECT_EQ(waves[w].at("state"), "planned");
    EXPECT_EQ(waves[w].at("sites"), siteNames(sites, {w, w + 1, 0}));
  }
  const std::vector<Members> entries = objectsOf(summary.at("sites"));
  ASSERT_EQ(entries.size(), sites.size());
  for (std::size_t i = 0; i < sites.size(); ++i) {
    EXPECT_EQ(entries[i].at("status"), "0");
    EXPECT_EQ(entries[i].at("wave"), std::to_string(i + 1));
    EXPECT_EQ(entries[i].count("result"), 0u) << "a dry run installs nothing to have a result of";
    EXPECT_EQ(sites[i]->machine.installedVersion(), kProductV1Version);
  }
  EXPECT_NE(result.err.find("console: wave 3 of 3: 1 site"), std::string::npos) << result.err;
}

// A rollout stopped in its canary (the console is stopped while the canary site waits
// for its application to close) says so in its summary, and begins no later wave.
TEST(StagedRollout, AnInterruptedRolloutSaysWhereItStoppedAndBeginsNoLaterWave) {
  std::vector<std::unique_ptr<ServingSite>> sites;
  for (int i = 0; i < 3; ++i) {
    sites.push_back(std::make_unique<ServingSite>());
    ASSERT_NE(sites.back()->process, nullptr);
  }
  const auto application = sites[0]->machine.startApplication({"--ignore-close"});
  ASSERT_NE(application, nullptr);
  ConsoleMachine console;
  std::vector<std::string> command = {"console", "push",     "--json", "--package", sourcePath("examples/package"),
                                      "--yes",   "--canary", "1",      "--waves",   "50%,100%"};
  for (const auto& site : sites) command.insert(command.end(), {"--site", site->address()});
  ChildStart start{console.commandLine(command), console.environment()};
  start.errorsToo = false;  // the words; standard output holds the JSON lines alone
  ChildProgram push(start);
  ASSERT_TRUE(push.started());
  ASSERT_TRUE(push.waitForLine("\"state\":\"closing-application\"")) << push.output();

  ASSERT_EQ(push.stop(), 130) << push.output();

  const std::vector<Members> lines = parsedLines(push.output());
  ASSERT_FALSE(lines.empty());
  const Members& summary = lines.back();
  ASSERT_EQ(summary.at("type"), "summary") << push.output();
  EXPECT_EQ(summary.at("status"), "130");
  const auto halted = Json(summary.at("halted")).object();
  ASSERT_TRUE(halted) << summary.at("halted");
  EXPECT_EQ(halted->at("wave"), "1");
  EXPECT_NE(halted->at("reason").find("interrupted in canary 1 of 3"), std::string::npos) << halted->at("reason");
  const std::vector<Members> waves = objectsOf(summary.at("waves"));
  ASSERT_EQ(waves.size(), 3u);
  EXPECT_EQ(waves[0].at("state"), "halted");
  EXPECT_EQ(waves[1].at("state"), "not-begun");
  EXPECT_EQ(waves[2].at("state"), "not-begun");
  const std::vector<Members> entries = objectsOf(summary.at("sites"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].at("status"), "130");
  EXPECT_EQ(entries[0].at("result"), "failed");
  for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(entries[i].at("result"), "not-touched");
  for (const auto& site : sites) EXPECT_EQ(site->machine.installedVersion(), kProductV1Version);
}

}  // namespace
}  // namespace testsupport
