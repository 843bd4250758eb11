#pragma once

// The package keys a site trusts, as its setting "TrustedPackageKeys" holds them
// (read and stored by SiteSettings): public keys in their text form separated by
// spaces, commas or semicolons. A site whose value holds no entry
// trusts no key and installs unsigned packages as it always did; once it holds any
// entry, even one that is not a key, the site installs only packages signed by a
// key of the list, so a mistyped key never turns the check off. Any thread.

#include <string>
#include <string_view>
#include <vector>

#include "platform/Api.h"
#include "signing/PackageKey.h"

namespace brisvane {

class BRISVANE_API TrustedKeys {
 public:
  [[nodiscard]] static TrustedKeys parse(std::string_view text);

  // True when packages must be signed by one of the keys.
  [[nodiscard]] bool required() const { return !keys_.empty() || !unreadable_.empty(); }
  [[nodiscard]] bool trusts(const PackagePublicKey& key) const;
  [[nodiscard]] const std::vector<PackagePublicKey>& keys() const { return keys_; }
  // Entries of the value that are not keys.
  [[nodiscard]] const std::vector<std::string>& unreadable() const { return unreadable_; }

 private:
  std::vector<PackagePublicKey> keys_;
  std::vector<std::string> unreadable_;
};

}  // namespace brisvane
