#include "hosts/RetryPolicy.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>

#include "hosts/ExitStatus.h"

namespace hosts {

std::optional<std::string> retryReason(const TryEnd& end) {
  const bool beforeInstall = end.stage != TryStage::SiteInstalls;
  if (end.dialFailed) return std::nullopt;
  switch (end.status) {
    case kExitConnectFailed:
      return std::string("the site to be reachable again");
    case kExitSiteBusy:
      return std::string("the site to be done with its other console");
    case kExitConnectionClosed:
      if (beforeInstall) return std::string("the site to take the push again after the connection broke");
      break;
    case kExitTimedOut:
      if (beforeInstall) return std::string("the site to answer again after it fell silent");
      break;
    case kExitSendFailed:
      if (beforeInstall && !end.siteRefusedFile) return std::string("the link to carry the files again");
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> parseDuration(const std::string& text) {
  constexpr long long kLongest = 366LL * 24 * 3600;
  if (text.empty()) return std::nullopt;
  long long total = 0;
  std::size_t at = 0;
  bool bare = true;
  while (at < text.size()) {
    if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) return std::nullopt;
    long long number = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
      number = number * 10 + (text[at] - '0');
      if (number > kLongest) return std::nullopt;
    }
    long long unit = 1;
    if (at < text.size()) {
      bare = false;
      switch (text[at++]) {
        case 's': unit = 1; break;
        case 'm': unit = 60; break;
        case 'h': unit = 3600; break;
        case 'd': unit = 24 * 3600; break;
        default: return std::nullopt;
      }
    } else if (!bare) {
      return std::nullopt;  // "1h30": the last number wants its unit too
    }
    total += number * unit;
    if (total > kLongest) return std::nullopt;
  }
  return std::chrono::seconds(total);
}

std::string durationText(std::chrono::seconds duration) {
  long long left = std::max<long long>(0, duration.count());
  if (left == 0) return "0s";
  std::string text;
  const std::pair<long long, char> units[] = {{3600, 'h'}, {60, 'm'}, {1, 's'}};
  for (const auto& [seconds, letter] : units) {
    if (left >= seconds) {
      text += std::to_string(left / seconds) + letter;
      left %= seconds;
    }
  }
  return text;
}

RetryBackoff::RetryBackoff(Duration first, Duration longest, std::function<double()> uniform)
    : first_(first), longest_(std::max(first, longest)), uniform_(std::move(uniform)) {}

RetryBackoff::Duration RetryBackoff::next() {
  Duration ceiling = first_;
  for (int i = 0; i < doubled_ && ceiling < longest_; ++i) ceiling *= 2;
  ceiling = std::min(ceiling, longest_);
  if (ceiling < longest_) ++doubled_;
  // Half of it for certain, the other half by chance: consoles that lost one site
  // at once do not all come back at once.
  const double drawn = std::clamp(uniform_(), 0.0, 1.0);
  const auto half = ceiling / 2;
  return half + Duration(static_cast<Duration::rep>(drawn * static_cast<double>((ceiling - half).count())));
}

namespace {

RetryBackoff jittered(std::chrono::seconds longest) {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return RetryBackoff(std::chrono::seconds(1), longest, [engine] {
    return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
  });
}

}  // namespace

RetryBackoff consoleBackoff() { return jittered(std::chrono::seconds(60)); }

RetryBackoff brokenLinkBackoff() { return jittered(std::chrono::seconds(4)); }

}  // namespace hosts
