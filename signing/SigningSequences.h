#pragma once

// The highest signing sequence (see PackageManifest.h) that a site has accepted of
// each package key: values under HKEY_LOCAL_MACHINE
// "SOFTWARE\VRENKO\PORT\PackageSequences", one a key, named by the key's text,
// holding the number. The backup and its restore touch the product's folder and its
// installed version only, so a restore never lowers them; every registry write is a transaction that SQLite
// syncs before it returns, so a power cut does not either. Any thread.

#include <optional>

#include "platform/Api.h"
#include "signing/PackageKey.h"

namespace brisvane {

class BRISVANE_API SigningSequences {
 public:
  // None while no package of the key with a sequence has been accepted.
  [[nodiscard]] static std::optional<unsigned long long> highest(const PackagePublicKey& key);
  // Raises the key's highest to `sequence`; a lower one leaves it as it is. 0, else
  // the registry's error number.
  [[nodiscard]] static long accept(const PackagePublicKey& key, unsigned long long sequence);
};

}  // namespace brisvane
