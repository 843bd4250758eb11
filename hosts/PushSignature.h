#pragma once

// brisvane console push and signed packages: the package's signature and its files'
// names and sizes are checked before the console connects, their digests as they
// are sent; the console says whether what it sends is signed, and a site's refusal
// of the package is put into words.

#include <memory>
#include <string>

#include "hosts/PushOutput.h"
#include "module/Brisvane.h"

namespace hosts {

struct SignedPackage {
  bool packageSigned = false;
  // The verified manifest, which the session checks each file sent by; none when unsigned.
  std::shared_ptr<const brisvane::PackageManifest> manifest;
};

// Checks the package folder's manifest, if it has one. False, after saying why as
// an error, when a file changed since signing or the signature does not verify:
// such a package is not pushed.
bool checkPushedPackage(const std::string& folder, SignedPackage& signing, PushOutput& output);
// The site refused the package (state 215): nothing was installed.
void sayPackageRefused(PushOutput& output, bool signedPackage);

}  // namespace hosts
