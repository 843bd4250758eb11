#pragma once

// What the operator asked of `console push` and `console status`, as the command
// line gave it.

#include <string>
#include <vector>

#include "hosts/ConsoleDial.h"
#include "hosts/RolloutPlan.h"

namespace hosts {

struct PushOptions {
  std::string site;                // the one site of a push to one site
  std::vector<std::string> sites;  // every --site given
  bool allSites = false;
  int parallel = 4;
  std::string package;
  bool choose = false;
  bool yes = false;
  bool no = false;
  bool dryRun = false;
  int timeoutSeconds = 600;
  std::string progressPicture;
  DialOptions dial;
  RolloutOptions rollout;  // --canary, --waves, --max-failures
};

struct StatusOptions {
  std::string site;
  int timeoutSeconds = 30;
};

}  // namespace hosts
