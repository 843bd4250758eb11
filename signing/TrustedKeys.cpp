/*
 * Splits the setting's text into entries, keeping those that parse as keys apart from those that
 * do not; trusts then looks only among the former.
 */
#include "signing/TrustedKeys.h"

#include <algorithm>

namespace brisvane {

TrustedKeys TrustedKeys::parse(std::string_view text) {
  TrustedKeys trusted;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" ,;\t\r\n", pos), text.size());
    const std::string_view entry = text.substr(pos, end - pos);
    pos = end + 1;
    // Neighbouring separators give empty entries: "a, b" splits into a, nothing and b.
    if (entry.empty()) continue;
    if (auto key = PackagePublicKey::fromText(entry)) {
      trusted.keys_.push_back(*key);
    } else {
      trusted.unreadable_.emplace_back(entry);
    }
  }
  return trusted;
}

bool TrustedKeys::trusts(const PackagePublicKey& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

}  // namespace brisvane
