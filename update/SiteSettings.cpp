/*
 * Reads, checks and writes the site's settings, held as text values of one registry key. Reading
 * goes through readValue and then a parser suited to the value; text that a numeric parser rejects
 * becomes none, so that load() or an accessor can put the default in its place. Writing runs in
 * two passes: store() first checks the change and builds the new list texts in memory, then opens
 * the key and writes value by value. The writes are not one transaction: a registry error returns
 * at once and leaves the values written before it in place.
 */
#include "update/SiteSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "common/Configuration.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"

namespace brisvane {

namespace {

// A list of many ranges, or of several hundred keys, is longer than a port or a limit.
constexpr DWORD kAllowListLimit = 4095;
constexpr DWORD kTrustedKeysLimit = 65535;

// The default limit suits a number; the two list values are read with the same larger limits that
// store() checks them against, so change both uses together.
std::optional<std::string> readValue(const char* name, DWORD limit = 255) {
  return platform::readRegistryText(HKEY_LOCAL_MACHINE, kSiteSettingsKey, name, {.maxBytes = limit}).text;
}

// As the original site reads its port: the leading number of the text.
std::optional<int> portOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // atoi stops at the first character that is no digit: "8083 tcp" gives 8083, and text without a
  // leading number gives 0, which counts as none.
  const int port = std::atoi(text->c_str());
  return port >= 1 ? std::optional(port) : std::nullopt;
}

// Takes the text only when strtoul used all of it: "600" gives 600, "600s" gives none. Overflow
// needs no check of its own, as strtoul then returns its largest value, which is beyond the limit.
// That limit, 4294966, times 1000 still fits a DWORD of milliseconds.
std::optional<unsigned> idleLimitOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long seconds = std::strtoul(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || seconds == 0 || seconds > SiteSettings::kLargestIdleLimitSeconds) {
    return std::nullopt;
  }
  return static_cast<unsigned>(seconds);
}

// Every 64-bit number counts here, 0 included, so the result alone cannot reveal an overflow:
// errno is cleared before the call and read after it. The first character must be a digit because
// strtoull also takes blanks and signs, and would turn "-1" into the largest value.
std::optional<std::uint64_t> byteCountOf(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->front() < '0' || text->front() > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long bytes = std::strtoull(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || errno == ERANGE) return std::nullopt;
  return bytes;
}

// Needs no errno, unlike byteCountOf: an overflow yields the largest unsigned long long, which is
// above `most` for both values read this way. A new caller must keep its `most` below that
// maximum.
std::optional<unsigned long long> wholeNumberOf(const std::optional<std::string>& text, unsigned long long least,
                                               unsigned long long most) {
  if (!text || text->empty() || text->front() == '-') return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || value < least || value > most) return std::nullopt;
  return value;
}

// The key, created when missing, open for writing.
class SettingsKey {
 public:
  SettingsKey() {
    DWORD disposition = 0;
    // A constructor has no result to return, so the status is kept, and set() and remove() hand it
    // back without touching the registry.
    status_ = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSiteSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                              &disposition);
  }
  ~SettingsKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // The destructor closes the handle, so a copy would close it twice.
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  long set(const char* name, const std::string& text) {
    if (status_ != ERROR_SUCCESS) return status_;
    // The size of a REG_SZ value counts its terminating zero: "8083" is stored as 5 bytes.
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  long remove(const char* name) {
    if (status_ != ERROR_SUCCESS) return status_;
    const long status = RegDeleteValueA(key_, name);
    // A value that is already missing counts as removed, so clearing an allow list that was never
    // stored succeeds.
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
  }

 private:
  HKEY key_ = nullptr;
  long status_ = ERROR_SUCCESS;
};

// For a value the operator got wrong: `invalid` is set and `status` stays 0, the reverse of
// storeFailed.
SiteSettings::Outcome refusedAs(SiteSettings::Setting setting, std::string why) {
  return {.refused = setting, .invalid = true, .why = std::move(why)};
}

SiteSettings::Outcome storeFailed(SiteSettings::Setting setting, const char* value, long status) {
  return {.refused = setting,
          .why = std::string("the registry refused the value ") + value + " (error " + std::to_string(status) + ")",
          .status = status};
}

}  // namespace

ConsoleAllowList SiteSettings::loadAllowedConsoles() {
  const auto allowed = readValue(kAllowedConsolesValue, kAllowListLimit);
  return allowed ? ConsoleAllowList::parse(*allowed) : ConsoleAllowList::loopbackOnly();
}

SiteSettings SiteSettings::load() {
  SiteSettings settings;
  settings.port_ = portOf(readValue(kPortValue));
  if (auto allowed = readValue(kAllowedConsolesValue, kAllowListLimit)) {
    // Parsed before the text is moved from, so the order of these two lines matters.
    settings.allowed_ = ConsoleAllowList::parse(*allowed);
    settings.allowedText_ = std::move(*allowed);
  }
  settings.idleLimit_ = idleLimitOf(readValue(kIdleLimitValue));
  // The least value is 0 here, so a stored 0 stays 0 and switches the store off instead of falling
  // back to the default; an age of 0 hours does fall back.
  settings.resumeMegabytes_ = wholeNumberOf(readValue(kResumeSizeValue), 0, kLargestResumeMegabytes);
  if (const auto hours = wholeNumberOf(readValue(kResumeAgeValue), 1, kLargestResumeHours)) {
    settings.resumeHours_ = static_cast<unsigned>(*hours);
  }
  settings.trusted_ = TrustedKeys::parse(readValue(kTrustedPackageKeysValue, kTrustedKeysLimit).value_or(""));
  settings.packageCacheBytes_ = byteCountOf(readValue(kPackageCacheSizeValue)).value_or(kDefaultPackageCacheBytes);
  return settings;
}

SiteSettings::Outcome SiteSettings::store(const Change& change) {
  if (change.port && (*change.port < 1 || *change.port > 65535)) {
    return refusedAs(Setting::Port, std::to_string(*change.port) + " is not a port (1 to 65535)");
  }
  // None leaves the stored list alone, while an empty text, from a list without entries, removes
  // the value further down.
  std::optional<std::string> allowText;
  if (change.allowedConsoles) {
    std::string text;
    for (const auto& entry : *change.allowedConsoles) {
      if (entry.empty()) continue;
      if (const auto bad = ConsoleAllowList::firstBadEntry(entry)) {
        return refusedAs(Setting::AllowedConsoles,
                         "\"" + *bad +
                             "\" is not an IPv4 address or address/prefix range (for example 192.168.1.20 or "
                             "10.1.0.0/16)");
      }
      text += (text.empty() ? "" : " ") + entry;
    }
    if (text.size() > kAllowListLimit) {
      return refusedAs(Setting::AllowedConsoles, "the list is longer than a site reads (" +
                                                     std::to_string(kAllowListLimit) + " characters)");
    }
    allowText = std::move(text);
  }
  if (change.idleLimitSeconds && (*change.idleLimitSeconds == 0 || *change.idleLimitSeconds > kLargestIdleLimitSeconds)) {
    return refusedAs(Setting::IdleLimit, std::to_string(*change.idleLimitSeconds) + " is not a limit of 1 to " +
                                             std::to_string(kLargestIdleLimitSeconds) + " seconds");
  }
  if (change.resumeMegabytes && *change.resumeMegabytes > kLargestResumeMegabytes) {
    return refusedAs(Setting::ResumeSize, std::to_string(*change.resumeMegabytes) + " is not a size of 0 to " +
                                              std::to_string(kLargestResumeMegabytes) + " MiB");
  }
  if (change.resumeHours && (*change.resumeHours == 0 || *change.resumeHours > kLargestResumeHours)) {
    return refusedAs(Setting::ResumeAge, std::to_string(*change.resumeHours) + " is not an age of 1 to " +
                                             std::to_string(kLargestResumeHours) + " hours");
  }
  std::optional<std::string> trustText;
  if (!change.trust.empty() || !change.untrust.empty()) {
    std::string text = readValue(kTrustedPackageKeysValue, kTrustedKeysLimit).value_or("");
    // The text is parsed again for each key, so it includes the keys just added: one that is
    // already stored, or given twice, is appended once.
    for (const auto& key : change.trust) {
      if (TrustedKeys::parse(text).trusts(key)) continue;
      text += (text.empty() ? "" : " ") + key.text();
    }
    if (!change.untrust.empty()) {
      // Parsed after the additions, so a key can be replaced in one change: with A stored,
      // trusting B and untrusting A goes from "A B" to "B" and passes the check below. A key named
      // in both lists ends up removed.
      const TrustedKeys before = TrustedKeys::parse(text);
      std::string kept;
      for (const auto& key : before.keys()) {
        if (std::find(change.untrust.begin(), change.untrust.end(), key) != change.untrust.end()) continue;
        kept += (kept.empty() ? "" : " ") + key.text();
      }
      // Entries that could not be parsed are carried over as they stand, so that removing one key
      // does not drop them; they move behind the readable keys.
      for (const auto& entry : before.unreadable()) kept += (kept.empty() ? "" : " ") + entry;
      if (before.required() && !TrustedKeys::parse(kept).required()) {
        // Not a wrong value but a state the site must never reach.
        return {.refused = Setting::UntrustedKeys,
                .why = "the key is the only one trusted, and without it the site would install unsigned packages; "
                       "trust the key that takes its place first"};
      }
      text = std::move(kept);
    }
    if (text.size() > kTrustedKeysLimit) {
      return refusedAs(Setting::TrustedKeys, "too many keys for the site to read");
    }
    trustText = std::move(text);
  }

  // Opened only now because opening creates a missing key: a refused change leaves the registry
  // untouched.
  SettingsKey key;
  if (change.port) {
    if (const long status = key.set(kPortValue, std::to_string(*change.port)); status != ERROR_SUCCESS) {
      return storeFailed(Setting::Port, kPortValue, status);
    }
  }
  if (allowText) {
    // No entry left: the value goes, and the site serves the loopback range only.
    const long status = allowText->empty() ? key.remove(kAllowedConsolesValue) : key.set(kAllowedConsolesValue, *allowText);
    if (status != ERROR_SUCCESS) return storeFailed(Setting::AllowedConsoles, kAllowedConsolesValue, status);
  }
  if (change.idleLimitSeconds) {
    if (const long status = key.set(kIdleLimitValue, std::to_string(*change.idleLimitSeconds)); status != ERROR_SUCCESS) {
      return storeFailed(Setting::IdleLimit, kIdleLimitValue, status);
    }
  }
  // This number has no range check above, since byteCountOf can read back every 64-bit value.
  if (change.packageCacheBytes) {
    if (const long status = key.set(kPackageCacheSizeValue, std::to_string(*change.packageCacheBytes));
        status != ERROR_SUCCESS) {
      return storeFailed(Setting::PackageCacheSize, kPackageCacheSizeValue, status);
    }
  }
  if (change.resumeMegabytes) {
    if (const long status = key.set(kResumeSizeValue, std::to_string(*change.resumeMegabytes)); status != ERROR_SUCCESS) {
      return storeFailed(Setting::ResumeSize, kResumeSizeValue, status);
    }
  }
  if (change.resumeHours) {
    if (const long status = key.set(kResumeAgeValue, std::to_string(*change.resumeHours)); status != ERROR_SUCCESS) {
      return storeFailed(Setting::ResumeAge, kResumeAgeValue, status);
    }
  }
  if (trustText) {
    if (const long status = key.set(kTrustedPackageKeysValue, *trustText); status != ERROR_SUCCESS) {
      return storeFailed(Setting::TrustedKeys, kTrustedPackageKeysValue, status);
    }
  }
  return {};
}

}  // namespace brisvane
