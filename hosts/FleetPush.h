#pragma once

// Pushing one package to several sites at once: each site's push runs on a thread
// of its own (an update session belongs to one thread), at most `parallel` at a
// time, and one site that cannot be reached, is busy or fails never holds up the
// others. The outcomes come back in the order the sites were named.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace hosts {

struct FleetSite {
  std::string name;     // as the operator named it: a name of the site list, or its address
  std::string address;  // HOST or HOST:PORT
  std::string host;     // the address's parts
  int port = 0;
};

struct FleetOutcome {
  int status = 0;             // the push's exit status
  std::string versionBefore;  // the site's installed version as it reported it, "" when it did not
  double seconds = 0;
};

[[nodiscard]] std::vector<FleetOutcome> runFleet(const std::vector<FleetSite>& sites, int parallel,
                                                 const std::function<FleetOutcome(const FleetSite&)>& push);

// The summary table: site, address, version (before the push, under versionTitle),
// outcome in words, time.
void printFleetSummary(std::FILE* out, const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes,
                       const std::function<std::string(int status)>& words,
                       const std::string& versionTitle = "VERSION BEFORE");

// 0 when every site installed, else the status of the first site (in the order
// named) that did not.
[[nodiscard]] int fleetExitStatus(const std::vector<FleetOutcome>& outcomes);

}  // namespace hosts
