#pragma once

// brisvane console push and signed packages: the package's signature is checked
// before the console connects, the console says whether what it sends is signed,
// and a site's refusal of the package is put into words.

#include <string>

#include "hosts/PushOutput.h"

namespace hosts {

// Checks the package folder's manifest, if it has one. False, after saying why as
// an error, when a file changed since signing or the signature does not verify:
// such a package is not pushed. signedPackage tells whether it is signed.
bool checkPushedPackage(const std::string& folder, bool& signedPackage, PushOutput& output);
// The site refused the package (state 215): nothing was installed.
void sayPackageRefused(PushOutput& output, bool signedPackage);

}  // namespace hosts
