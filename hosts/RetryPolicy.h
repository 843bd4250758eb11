#pragma once

// When a push that broke is tried again, and how long the console waits first:
// which endings are breaks of the link (worth another try) and which are final,
// the jittered exponential backoff between tries, and the --retry-for duration.
// Pure arithmetic, so that the rules are tested without a site or a clock.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace hosts {

// How far a try got before it ended.
enum class TryStage { Connecting, VersionCheck, Transfer, SiteInstalls };

// What a try ended with, as far as the retry rules care.
struct TryEnd {
  int status = 0;  // its exit status (ExitStatus.h)
  TryStage stage = TryStage::Connecting;
  // The site itself refused a file (it could not write it): trying again sends it
  // to the same refusal.
  bool siteRefusedFile = false;
  // The site's line could not be dialled: the dial-up service has said why (a
  // refused password, a busy line), and a redial is the operator's to ask for.
  bool dialFailed = false;
};

// Why another try is worth it, in words that finish "waiting ... for": none when
// the ending is final. A try that reached the site's install is never repeated:
// the site goes on by itself, and a second push would install again.
[[nodiscard]] std::optional<std::string> retryReason(const TryEnd& end);

// "90", "90s", "15m", "1h", "1h30m", "2d": a duration in whole seconds; none when
// the text is none of these (or overflows a year).
[[nodiscard]] std::optional<std::chrono::seconds> parseDuration(const std::string& text);
// A duration as the operator would write it: "1h", "15m", "1h30m", "45s", "0s".
[[nodiscard]] std::string durationText(std::chrono::seconds duration);

// Jittered exponential backoff: the n-th wait is drawn from [d/2, d] with
// d = first * 2^(n-1), at most `longest`; reset() starts again from `first`, as
// after a try that got through to the transfer. `uniform` draws from [0, 1).
class RetryBackoff {
 public:
  using Duration = std::chrono::milliseconds;

  RetryBackoff(Duration first, Duration longest, std::function<double()> uniform);
  // The wait before the next try.
  [[nodiscard]] Duration next();
  void reset() { doubled_ = 0; }

 private:
  Duration first_;
  Duration longest_;
  std::function<double()> uniform_;
  int doubled_ = 0;
};

// The console's backoff: 1 s at first, 60 s at most, jitter from a seeded engine.
// For a site that is busy with another console: it is there, and at work.
[[nodiscard]] RetryBackoff consoleBackoff();
// For a site that cannot be reached, or whose connection broke: 1 s at first, 4 s
// at most. Each such try is a bounded wait of its own (a connect's unanswered
// openings, UpdateTransacation's WatchLink), which costs the site nothing; the short
// ceiling is what finds a link within seconds of its coming back.
[[nodiscard]] RetryBackoff brokenLinkBackoff();

}  // namespace hosts
