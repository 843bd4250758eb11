#pragma once

// What the operator asked of `console push` and `console status`, as the command
// line gave it.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/ConsoleDial.h"
#include "hosts/RolloutPlan.h"
#include "module/Brisvane.h"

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
  // Goes on for a site that reports no installed version ("NOT"), and only for one.
  bool firstInstall = false;
  int timeoutSeconds = 600;  // for each try
  // How long a push that broke (RetryPolicy.h) is tried again; 0 tries once.
  std::chrono::seconds retryFor{3600};
  // Bandwidth caps in bytes a second, 0 for none: each site's, and all sites' together.
  std::uint64_t bwlimit = 0;
  std::uint64_t totalBwlimit = 0;
  std::string progressPicture;
  // The largest file the sites take (their data block limit): a larger one is
  // refused before anything is sent.
  long long siteFileLimit = brisvane::kDefaultMaxDataBytes;
  bool json = false;  // events as JSON lines on standard output, the words on standard error
  DialOptions dial;
  RolloutOptions rollout;  // --canary, --waves, --max-failures
};

struct StatusOptions {
  std::string site;                // the one site asked
  std::vector<std::string> sites;  // every --site given
  bool allSites = false;
  int parallel = 8;
  int timeoutSeconds = 30;
  bool json = false;
};

}  // namespace hosts
