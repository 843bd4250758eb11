#include "hosts/RolloutPlan.h"

#include <algorithm>
#include <charconv>

namespace hosts {

std::optional<int> parsePercent(std::string text, int least) {
  if (!text.empty() && text.back() == '%') text.pop_back();
  int share = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), share);
  if (text.empty() || error != std::errc() || stop != text.data() + text.size() || share < least || share > 100) {
    return std::nullopt;
  }
  return share;
}

std::optional<std::vector<int>> parseWaveList(const std::string& text, std::string& why) {
  std::vector<int> shares;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::optional<int> parsed = parsePercent(text.substr(at, end - at), 1);
    if (!parsed) {
      why = "wants shares from 1% to 100%, separated by commas, not \"" + text.substr(at, end - at) + "\"";
      return std::nullopt;
    }
    const int share = *parsed;
    if (!shares.empty() && share <= shares.back()) {
      why = "wants each share larger than the one before it (they are shares of all the sites, cumulative)";
      return std::nullopt;
    }
    shares.push_back(share);
    at = end + 1;
  }
  if (shares.empty() || shares.back() != 100) {
    why = "wants its last share to be 100%, so that every site is pushed to";
    return std::nullopt;
  }
  return shares;
}

std::vector<RolloutWave> planRollout(std::size_t sites, const RolloutOptions& options) {
  std::vector<RolloutWave> plan;
  const auto canary = std::min(sites, static_cast<std::size_t>(std::max(0, options.canary)));
  if (canary > 0) {
    plan.push_back({0, canary, options.maxFailuresPercent.value_or(kCanaryMaxFailuresPercent), true});
  }
  std::vector<int> shares = options.waves.empty() ? std::vector<int>{100} : options.waves;
  std::size_t covered = canary;
  for (const int share : shares) {
    const std::size_t end = std::min(sites, (sites * static_cast<std::size_t>(share) + 99) / 100);
    if (end <= covered) continue;
    plan.push_back({covered, end - covered, options.maxFailuresPercent.value_or(kWaveMaxFailuresPercent), false});
    covered = end;
  }
  return plan;
}

bool withinThreshold(std::size_t failed, std::size_t count, int maxFailuresPercent) {
  return failed * 100 <= count * static_cast<std::size_t>(std::max(0, maxFailuresPercent));
}

}  // namespace hosts
