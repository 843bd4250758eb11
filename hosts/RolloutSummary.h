#pragma once

// A staged rollout's output for automation (--json): a line as each wave begins and
// as it ends, and the summary object that ends the output, with what became of every
// site (installed, failed, never touched), of every wave, and why the rollout halted.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hosts/FleetPush.h"
#include "hosts/JsonLines.h"
#include "hosts/RolloutPlan.h"

namespace hosts {

// The status of a site the rollout never reached: it has no push, so no exit status.
inline constexpr int kRolloutNotTouched = -1;

// How a rollout ended.
struct RolloutEnd {
  std::size_t wavesBegun = 0;         // the first waves of the plan, which ran
  std::optional<std::size_t> halted;  // the wave it halted in (or was interrupted in)
  std::string reason;                 // why, in the words the console says it
};

// "installed", "failed" or "not-touched", from a site's status.
[[nodiscard]] const char* rolloutResult(int status);

// {"type":"wave","state":"begins",...}; `outcomes` given, the line of its end with
// its counts.
void writeWaveLine(const JsonLines& json, const std::vector<FleetSite>& sites, const std::vector<RolloutWave>& plan,
                   std::size_t wave, const std::vector<FleetOutcome>* outcomes = nullptr);

// The summary: the status the command ends with, every site's entry (a fleet push's
// members, its wave and its result), every wave's, and the halt (null when none).
// A dry run's sites have no result and its waves are "planned".
void writeRolloutSummary(const JsonLines& json, int status, const std::vector<FleetSite>& sites,
                         const std::vector<FleetOutcome>& outcomes, const std::vector<RolloutWave>& plan,
                         const RolloutEnd& end, bool dryRun);

}  // namespace hosts
