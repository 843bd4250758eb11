#include "hosts/Rollout.h"

#include <cstdio>
#include <optional>
#include <string>

#include "hosts/ExitStatus.h"
#include "hosts/RolloutPlan.h"
#include "hosts/RolloutSummary.h"

namespace hosts {

namespace {

std::string waveName(const RolloutWave& wave, std::size_t number, std::size_t waves) {
  return std::string(wave.canary ? "canary" : "wave") + " " + std::to_string(number) + " of " +
         std::to_string(waves);
}

std::string namesOf(const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes,
                    bool (*wanted)(int status)) {
  std::string names;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    if (!wanted(outcomes[i].status)) continue;
    names += (names.empty() ? "" : ", ") + sites[i].name;
  }
  return names.empty() ? "none" : names;
}

void sayPlan(const std::vector<FleetSite>& sites, const std::vector<RolloutWave>& plan, PushOutput& output) {
  output.say("console: a staged rollout to " + std::to_string(sites.size()) + " sites in " +
             std::to_string(plan.size()) + " waves");
  for (std::size_t w = 0; w < plan.size(); ++w) {
    const RolloutWave& wave = plan[w];
    std::string names;
    for (std::size_t i = wave.first; i < wave.first + wave.count; ++i) {
      names += (names.empty() ? "" : ", ") + sites[i].name;
    }
    output.say("console: " + waveName(wave, w + 1, plan.size()) + ": " + std::to_string(wave.count) +
               (wave.count == 1 ? " site" : " sites") + ", at most " + std::to_string(wave.maxFailuresPercent) +
               " % may fail: " + names);
  }
}

// The summary of every site, those never touched among them (with --json, the
// table goes to standard error and the summary object to `json`); a halted
// rollout's status, or the fleet's. An interrupted rollout keeps its own.
int report(const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes,
           const std::vector<RolloutWave>& plan, const RolloutEnd& end, bool dryRun, const JsonLines* json,
           std::optional<int> forced = std::nullopt) {
  std::FILE* table = json != nullptr ? stderr : stdout;
  std::fprintf(table, "\n");
  printFleetSummary(table, sites, outcomes, [dryRun](int status) {
    if (status == kRolloutNotTouched) return std::string("not touched (the rollout halted before its wave)");
    return exitStatusMeaning(status, dryRun ? kUsedByDryRun : kUsedByPush);
  });
  const int ending = forced.value_or(end.halted ? kExitRolloutHalted : fleetExitStatus(outcomes));
  if (json != nullptr) writeRolloutSummary(*json, ending, sites, outcomes, plan, end, dryRun);
  return ending;
}

}  // namespace

int runRollout(const std::vector<FleetSite>& sites, const PushOptions& options, PushOutput& output,
               const std::function<FleetOutcome(const FleetSite&)>& pushSite, const JsonLines* json) {
  const std::vector<RolloutWave> plan = planRollout(sites.size(), options.rollout);
  sayPlan(sites, plan, output);
  std::vector<FleetOutcome> outcomes(sites.size());
  for (FleetOutcome& outcome : outcomes) outcome.status = kRolloutNotTouched;
  if (options.dryRun) {
    // What each site would do; a dry run has no failures to halt on.
    outcomes = runFleet(sites, options.parallel, pushSite);
    return report(sites, outcomes, plan, {}, true, json);
  }
  RolloutEnd end;
  for (std::size_t w = 0; w < plan.size(); ++w) {
    const RolloutWave& wave = plan[w];
    const std::vector<FleetSite> waveSites(sites.begin() + static_cast<std::ptrdiff_t>(wave.first),
                                           sites.begin() + static_cast<std::ptrdiff_t>(wave.first + wave.count));
    const std::string name = waveName(wave, w + 1, plan.size());
    output.say("console: " + name + " begins: " + std::to_string(wave.count) +
               (wave.count == 1 ? " site" : " sites") + ", at most " + std::to_string(options.parallel) +
               " at once");
    if (json != nullptr) writeWaveLine(*json, sites, plan, w);
    end.wavesBegun = w + 1;
    const std::vector<FleetOutcome> done = runFleet(waveSites, options.parallel, pushSite);
    std::size_t failed = 0;
    bool interrupted = false;
    for (std::size_t i = 0; i < done.size(); ++i) {
      outcomes[wave.first + i] = done[i];
      failed += done[i].status != kExitOk ? 1 : 0;
      interrupted = interrupted || done[i].status == kExitInterrupted;
    }
    output.say("console: " + name + " ended: " + std::to_string(wave.count - failed) + " installed, " +
               std::to_string(failed) + " failed");
    if (json != nullptr) writeWaveLine(*json, sites, plan, w, &outcomes);
    if (interrupted) {
      // The operator stopped it: no further wave, and the status says so.
      end.halted = w;
      end.reason = "the rollout was interrupted in " + name + "; later waves were not begun";
      output.say("console: " + end.reason);
      return report(sites, outcomes, plan, end, false, json, kExitInterrupted);
    }
    if (!withinThreshold(failed, wave.count, wave.maxFailuresPercent)) {
      end.halted = w;
      end.reason = std::to_string(failed) + " of " + std::to_string(wave.count) + " sites of " + name +
                   " failed, more than its " + std::to_string(wave.maxFailuresPercent) + " % allows";
      output.say("console: the rollout halted: " + end.reason);
      output.say("console: installed: " + namesOf(sites, outcomes, [](int s) { return s == kExitOk; }));
      output.say("console: failed: " +
                 namesOf(sites, outcomes, [](int s) { return s != kExitOk && s != kRolloutNotTouched; }));
      output.say("console: not touched: " + namesOf(sites, outcomes, [](int s) { return s == kRolloutNotTouched; }));
      return report(sites, outcomes, plan, end, false, json);
    }
  }
  return report(sites, outcomes, plan, end, false, json);
}

}  // namespace hosts
