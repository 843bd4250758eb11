#include "hosts/SiteTrust.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "hosts/SiteLog.h"

namespace hosts {

void addUntrustOption(CLI::App& site, std::vector<std::string>& publicKeyFiles) {
  site.add_option("--untrust", publicKeyFiles,
                  "Stop trusting the package key in this public key file; the last trusted key is kept (trust its "
                  "successor first)")
      ->expected(1, -1)
      ->check(CLI::ExistingFile);
}

void addTrustOption(CLI::App& site, std::vector<std::string>& publicKeyFiles) {
  site.add_option("--trust", publicKeyFiles,
                  "Trust the package key in this public key file (from brisvane package keygen); stored in the "
                  "registry. A site that trusts any key installs only packages signed by a key it trusts")
      ->expected(1, -1)
      ->check(CLI::ExistingFile);
}

std::optional<std::vector<brisvane::PackagePublicKey>> loadTrustedKeys(const std::vector<std::string>& publicKeyFiles) {
  std::vector<brisvane::PackagePublicKey> keys;
  for (const auto& file : publicKeyFiles) {
    std::string why;
    const auto key = brisvane::PackagePublicKey::load(file, why);
    if (!key) {
      siteFailure("%s", why.c_str());
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  return keys;
}

void reportTrustedKeys(const brisvane::TrustedKeys& trusted) {
  if (!trusted.required()) {
    siteSay("trusting no package key: unsigned packages are installed; trust one with --trust or the registry "
            "value %s under HKLM\\SOFTWARE\\VRENKO\\PORT",
            brisvane::kTrustedPackageKeysValue);
  }
  for (const auto& key : trusted.keys()) {
    if (const auto highest = brisvane::SigningSequences::highest(key)) {
      siteSay("trusting packages signed by %s (signing sequence %llu or higher)", key.text().c_str(),
              static_cast<unsigned long long>(*highest));
    } else {
      siteSay("trusting packages signed by %s", key.text().c_str());
    }
  }
  for (const auto& entry : trusted.unreadable()) {
    siteSay("the entry \"%s\" of %s is not a key; it matches no package", entry.c_str(),
            brisvane::kTrustedPackageKeysValue);
  }
  if (trusted.required()) {
    siteSay("only packages signed by a trusted key are installed");
  }
}

}  // namespace hosts
