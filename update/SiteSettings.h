#pragma once

// Every setting of a site, kept as values under HKEY_LOCAL_MACHINE
// "SOFTWARE\VRENKO\PORT\": the port it listens on ("Faltrane"), the consoles it serves
// ("AllowedConsoles", see ConsoleAllowList), how long a silent console may hold it
// ("IdleLimit", seconds), the bounds of its resume store ("ResumeSize", "ResumeAge"),
// the package keys it trusts ("TrustedPackageKeys", see TrustedKeys) and how much of
// its installed packages it keeps ("PackageCacheSize", bytes). This type alone reads,
// checks and stores them; the session reads them
// when it listens and when a console or a package arrives, the site command stores
// what the operator gave. A new setting is a member here. Any thread; nothing is
// dispatched inside a call.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Configuration.h"
#include "platform/Api.h"
#include "signing/PackageKey.h"
#include "signing/TrustedKeys.h"
#include "update/ConsoleAllowList.h"

namespace brisvane {

class BRISVANE_API SiteSettings {
 public:
  // What is stored now. A value that is missing or cannot be read reads as its
  // default, an allow list as the loopback range.
  [[nodiscard]] static SiteSettings load();
  // The allow list alone, as load() reads it: what the site asks at every accept,
  // where reading the other settings too would double a connection's cost.
  [[nodiscard]] static ConsoleAllowList loadAllowedConsoles();

  // The stored port when it reads as a number of at least 1, else none: the site
  // then listens on, and stores, kDefaultPort.
  [[nodiscard]] std::optional<int> storedPort() const { return port_; }
  [[nodiscard]] int port() const { return port_.value_or(kDefaultPort); }
  [[nodiscard]] const ConsoleAllowList& allowedConsoles() const { return allowed_; }
  // The list as stored, "" when none is.
  [[nodiscard]] const std::string& allowedConsolesText() const { return allowedText_; }
  // The stored limit when it is a whole number of seconds the session can keep.
  [[nodiscard]] std::optional<unsigned> idleLimitSeconds() const { return idleLimit_; }
  [[nodiscard]] const TrustedKeys& trustedKeys() const { return trusted_; }
  // The stored size of the site's package cache, else kDefaultPackageCacheBytes.
  [[nodiscard]] std::uint64_t packageCacheBytes() const { return packageCacheBytes_; }
  // The resume store's bounds ("ResumeSize" in MiB, "ResumeAge" in hours), each its
  // default (kDefaultResumeBytes, kDefaultResumeHours) unless a whole number is stored.
  [[nodiscard]] unsigned long long resumeBytes() const {
    return resumeMegabytes_ ? *resumeMegabytes_ << 20 : kDefaultResumeBytes;
  }
  [[nodiscard]] std::chrono::seconds resumeAge() const { return std::chrono::hours(resumeHours_.value_or(kDefaultResumeHours)); }

  // What an operator asks to change; what is not set stays as stored.
  struct Change {
    std::optional<int> port;                                  // 1 to 65535
    std::optional<std::vector<std::string>> allowedConsoles;  // none or only empty entries: cleared
    std::optional<unsigned> idleLimitSeconds;                 // at least 1
    std::optional<std::uint64_t> packageCacheBytes;           // 0 keeps nothing
    std::optional<unsigned long long> resumeMegabytes;        // up to kLargestResumeMegabytes; 0 keeps nothing
    std::optional<unsigned> resumeHours;                      // 1 to kLargestResumeHours
    std::vector<PackagePublicKey> trust;                      // added, each once
    // Taken out; never the last key trusted, without which unsigned packages install.
    std::vector<PackagePublicKey> untrust;
  };
  enum class Setting { None, Port, AllowedConsoles, IdleLimit, TrustedKeys, UntrustedKeys, PackageCacheSize, ResumeSize, ResumeAge };
  struct Outcome {
    Setting refused = Setting::None;  // the setting that was refused or could not be stored
    bool invalid = false;             // the operator's value was wrong (else the registry refused it)
    std::string why;
    long status = 0;                  // the registry's error number, when it refused
    [[nodiscard]] explicit operator bool() const { return refused == Setting::None; }
  };
  // Every value is checked before any is stored, so a bad one stores nothing.
  [[nodiscard]] static Outcome store(const Change& change);

  // The largest idle limit, in seconds, that the session can keep in milliseconds.
  static constexpr unsigned kLargestIdleLimitSeconds = 0xFFFFFFFFu / 1000 - 1;
  static constexpr unsigned long long kLargestResumeMegabytes = 1ull << 30;  // a petabyte
  static constexpr unsigned kLargestResumeHours = 24 * 366 * 10;

 private:
  std::optional<int> port_;
  ConsoleAllowList allowed_ = ConsoleAllowList::loopbackOnly();
  std::string allowedText_;
  std::optional<unsigned> idleLimit_;
  std::optional<unsigned long long> resumeMegabytes_;
  std::optional<unsigned> resumeHours_;
  TrustedKeys trusted_;
  std::uint64_t packageCacheBytes_ = kDefaultPackageCacheBytes;
};

}  // namespace brisvane
