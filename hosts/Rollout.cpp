#include "hosts/Rollout.h"

#include <cstdio>
#include <string>

#include "hosts/ExitStatus.h"
#include "hosts/RolloutPlan.h"

namespace hosts {

namespace {

// The outcome of a site the halted rollout never reached.
constexpr int kNotTouched = -1;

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

// The summary of every site, those never touched among them; a halted rollout's
// status, or the fleet's.
int report(const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes, bool halted, bool dryRun) {
  std::printf("\n");
  printFleetSummary(stdout, sites, outcomes, [dryRun](int status) {
    if (status == kNotTouched) return std::string("not touched (the rollout halted before its wave)");
    return exitStatusMeaning(status, dryRun ? kUsedByDryRun : kUsedByPush);
  });
  return halted ? kExitRolloutHalted : fleetExitStatus(outcomes);
}

}  // namespace

int runRollout(const std::vector<FleetSite>& sites, const PushOptions& options, PushOutput& output,
               const std::function<FleetOutcome(const FleetSite&)>& pushSite) {
  const std::vector<RolloutWave> plan = planRollout(sites.size(), options.rollout);
  sayPlan(sites, plan, output);
  std::vector<FleetOutcome> outcomes(sites.size());
  for (FleetOutcome& outcome : outcomes) outcome.status = kNotTouched;
  if (options.dryRun) {
    // What each site would do; a dry run has no failures to halt on.
    outcomes = runFleet(sites, options.parallel, pushSite);
    return report(sites, outcomes, false, true);
  }
  for (std::size_t w = 0; w < plan.size(); ++w) {
    const RolloutWave& wave = plan[w];
    const std::vector<FleetSite> waveSites(sites.begin() + static_cast<std::ptrdiff_t>(wave.first),
                                           sites.begin() + static_cast<std::ptrdiff_t>(wave.first + wave.count));
    const std::string name = waveName(wave, w + 1, plan.size());
    output.say("console: " + name + " begins: " + std::to_string(wave.count) +
               (wave.count == 1 ? " site" : " sites") + ", at most " + std::to_string(options.parallel) +
               " at once");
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
    if (interrupted) {
      // The operator stopped it: no further wave, and the status says so.
      output.say("console: the rollout was interrupted; later waves were not begun");
      (void)report(sites, outcomes, false, false);
      return kExitInterrupted;
    }
    if (!withinThreshold(failed, wave.count, wave.maxFailuresPercent)) {
      output.say("console: the rollout halted: " + std::to_string(failed) + " of " + std::to_string(wave.count) +
                 " sites of " + name + " failed, more than its " + std::to_string(wave.maxFailuresPercent) +
                 " % allows");
      output.say("console: installed: " + namesOf(sites, outcomes, [](int s) { return s == kExitOk; }));
      output.say("console: failed: " +
                 namesOf(sites, outcomes, [](int s) { return s != kExitOk && s != kNotTouched; }));
      output.say("console: not touched: " + namesOf(sites, outcomes, [](int s) { return s == kNotTouched; }));
      return report(sites, outcomes, true, false);
    }
  }
  return report(sites, outcomes, false, false);
}

}  // namespace hosts
