#include "signing/TrustedKeys.h"

#include <algorithm>

#include "common/Configuration.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"

namespace brisvane {

namespace {

// Room for several hundred keys.
constexpr DWORD kValueLimit = 65535;

std::string storedText() {
  return platform::readRegistryText(HKEY_LOCAL_MACHINE, kSiteSettingsKey, kTrustedPackageKeysValue,
                                    {.maxBytes = kValueLimit})
      .text.value_or("");
}

}  // namespace

TrustedKeys TrustedKeys::fromRegistry() { return parse(storedText()); }

TrustedKeys TrustedKeys::parse(std::string_view text) {
  TrustedKeys trusted;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" ,;\t\r\n", pos), text.size());
    const std::string_view entry = text.substr(pos, end - pos);
    pos = end + 1;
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

long TrustedKeys::add(const PackagePublicKey& key) {
  std::string text = storedText();
  if (parse(text).trusts(key)) return ERROR_SUCCESS;
  text += (text.empty() ? "" : " ") + key.text();
  HKEY settings = nullptr;
  DWORD disposition = 0;
  LSTATUS status =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSiteSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings, &disposition);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExA(settings, kTrustedPackageKeysValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(settings);
  return status;
}

}  // namespace brisvane
