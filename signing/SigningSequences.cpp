/*
 * Stores one decimal number per package key in the registry. highest reads the value named by the
 * key's text and parses it; accept asks highest first and writes only a sequence above the stored
 * one, creating the registry key on the way when it does not exist yet.
 */
#include "signing/SigningSequences.h"

#include <charconv>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"

namespace brisvane {

namespace {

constexpr const char* kSequencesKey = "SOFTWARE\\VRENKO\\PORT\\PackageSequences";

}  // namespace

std::optional<unsigned long long> SigningSequences::highest(const PackagePublicKey& key) {
  const auto stored = platform::readRegistryText(HKEY_LOCAL_MACHINE, kSequencesKey, key.text().c_str());
  if (!stored.text) return std::nullopt;
  unsigned long long value = 0;
  const std::string& text = *stored.text;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value that is not a number would lower nothing if taken for 0: the key then
  // stands for the highest sequence there is.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return ~0ull;
  return value;
}

long SigningSequences::accept(const PackagePublicKey& key, unsigned long long sequence) {
  // An equal sequence ends here as well: with 7 stored, 5 and 7 write nothing, while 8 goes on to
  // the write.
  if (const auto stored = highest(key); stored && *stored >= sequence) return ERROR_SUCCESS;
  HKEY sequences = nullptr;
  LSTATUS status =
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSequencesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sequences, nullptr);
  if (status != ERROR_SUCCESS) return status;
  const std::string text = std::to_string(sequence);
  // The length given for a REG_SZ value counts the terminating null, hence the one added.
  status = RegSetValueExA(sequences, key.text().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  RegCloseKey(sequences);
  return status;
}

}  // namespace brisvane
