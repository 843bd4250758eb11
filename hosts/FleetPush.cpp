#include "hosts/FleetPush.h"
#include "hosts/ShownText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace hosts {

std::vector<FleetOutcome> runFleet(const std::vector<FleetSite>& sites, int parallel,
                                   const std::function<FleetOutcome(const FleetSite&)>& push) {
  std::vector<FleetOutcome> outcomes(sites.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < sites.size(); i = next++) {
      const auto started = std::chrono::steady_clock::now();
      outcomes[i] = push(sites[i]);
      outcomes[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  };
  const auto workers = static_cast<std::size_t>(std::max(1, parallel));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < std::min(workers, sites.size()); ++t) threads.emplace_back(work);
  for (auto& thread : threads) thread.join();
  return outcomes;
}

void printFleetSummary(std::FILE* out, const std::vector<FleetSite>& sites, const std::vector<FleetOutcome>& outcomes,
                       const std::function<std::string(int status)>& words, const std::string& versionTitle) {
  // Names and addresses come from the site list file, versions from the sites.
  std::vector<std::string> names, addresses, versions;
  for (std::size_t i = 0; i < sites.size(); ++i) {
    names.push_back(shownText(sites[i].name));
    addresses.push_back(shownText(sites[i].address));
    versions.push_back(outcomes[i].versionBefore.empty() ? "-" : shownText(outcomes[i].versionBefore));
  }
  std::size_t nameWidth = 4, addressWidth = 7, versionWidth = versionTitle.size();
  for (std::size_t i = 0; i < sites.size(); ++i) {
    nameWidth = std::max(nameWidth, names[i].size());
    addressWidth = std::max(addressWidth, addresses[i].size());
    versionWidth = std::max(versionWidth, versions[i].size());
  }
  const auto row = [&](const std::string& name, const std::string& address, const std::string& version,
                       const std::string& outcome, const std::string& time) {
    std::fprintf(out, "%-*s  %-*s  %-*s  %7s  %s\n", static_cast<int>(nameWidth), name.c_str(),
                 static_cast<int>(addressWidth), address.c_str(), static_cast<int>(versionWidth), version.c_str(),
                 time.c_str(), outcome.c_str());
  };
  row("SITE", "ADDRESS", versionTitle, "OUTCOME", "TIME");
  for (std::size_t i = 0; i < sites.size(); ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", outcomes[i].seconds);
    row(names[i], addresses[i], versions[i], words(outcomes[i].status), time);
  }
  std::fflush(out);
}

int fleetExitStatus(const std::vector<FleetOutcome>& outcomes) {
  for (const FleetOutcome& outcome : outcomes) {
    if (outcome.status != 0) return outcome.status;
  }
  return 0;
}

}  // namespace hosts
