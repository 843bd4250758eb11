#pragma once

// The waves of a staged rollout: which of the named sites each wave pushes to, and
// how many of them may fail before the rollout halts. Pure arithmetic on the sites'
// count, so that what --dry-run shows is what the push does.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace hosts {

struct RolloutOptions {
  int canary = 0;                        // --canary N: these sites first, alone
  std::vector<int> waves;                // --waves: cumulative shares of the sites, in per cent
  std::optional<int> maxFailuresPercent; // --max-failures, for every wave

  [[nodiscard]] bool staged() const { return canary > 0 || !waves.empty() || maxFailuresPercent.has_value(); }
};

struct RolloutWave {
  std::size_t first = 0;  // index of its first site, in the order the sites were named
  std::size_t count = 0;
  int maxFailuresPercent = 0;
  bool canary = false;
};

// Without --max-failures: the canary may not fail at all, a later wave a little.
inline constexpr int kCanaryMaxFailuresPercent = 0;
inline constexpr int kWaveMaxFailuresPercent = 10;

// "25%" or "25": a share from `least` to 100 per cent; nullopt for anything else.
[[nodiscard]] std::optional<int> parsePercent(std::string text, int least);

// "10%,50%,100%" (the per cent signs optional): rising shares from 1 to 100 that end
// at 100, so that no site is left out. nullopt, with the reason, otherwise.
[[nodiscard]] std::optional<std::vector<int>> parseWaveList(const std::string& text, std::string& why);

// The waves over `sites` sites: the canary's first (at most every site), then one
// a share, each up to its share of all the sites rounded up (a share of even one
// site starts a wave); a share the sites before it already cover adds no wave.
// Without --waves, the rest is one wave.
[[nodiscard]] std::vector<RolloutWave> planRollout(std::size_t sites, const RolloutOptions& options);

// Whether a wave with `failed` of its `count` sites failed stayed within its share.
[[nodiscard]] bool withinThreshold(std::size_t failed, std::size_t count, int maxFailuresPercent);

}  // namespace hosts
