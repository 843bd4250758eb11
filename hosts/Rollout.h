#pragma once

// A staged rollout: the sites of a fleet push in waves (RolloutPlan.h), each wave
// pushed as a fleet push is, the next one begun only when this one stayed within
// its share of failures. A halted rollout says which sites installed, which failed
// and which it never touched, and ends with kExitRolloutHalted.

#include <functional>
#include <vector>

#include "hosts/FleetPush.h"
#include "hosts/JsonLines.h"
#include "hosts/PushOptions.h"
#include "hosts/PushOutput.h"

namespace hosts {

// pushSite pushes to one site (or, with --dry-run, says what the push would do).
// Prints the waves, the push's lines and the fleet's summary; the status to end with.
// With `json`, each wave's beginning and end and the rollout's summary are written
// there too (RolloutSummary.h), and the table goes to standard error.
[[nodiscard]] int runRollout(const std::vector<FleetSite>& sites, const PushOptions& options, PushOutput& output,
                             const std::function<FleetOutcome(const FleetSite&)>& pushSite,
                             const JsonLines* json = nullptr);

}  // namespace hosts
