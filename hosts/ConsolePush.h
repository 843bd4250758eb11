#pragma once

// brisvane console push: checks the package, then pushes it to one site, or to
// several at once (each site's push on a thread of its own, with a context of its
// own), and tells in words what happens. Each returns the exit status.

#include <string>
#include <vector>

#include "hosts/FleetPush.h"
#include "hosts/PushOptions.h"

namespace hosts {

// The site of options.site, at host:port (--dry-run asks it only).
int runPush(const PushOptions& options, const std::string& host, int port);
// Every site of sites, at most options.parallel at once; a summary ends it.
int runFleetPush(const PushOptions& options, const std::vector<FleetSite>& sites);

}  // namespace hosts
