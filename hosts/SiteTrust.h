#pragma once

// brisvane site --trust: the package keys a site trusts, stored in the registry
// value "TrustedPackageKeys", and the line that tells at the site's start what it
// trusts.

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace hosts {

// Adds --trust PUBFILE (repeatable) to the site's command.
void addTrustOption(CLI::App& site, std::vector<std::string>& publicKeyFiles);
// Stores each file's key (once). False, after saying why on standard error, when a
// file holds no key or the registry refuses it.
bool storeTrustedKeys(const std::vector<std::string>& publicKeyFiles);
// Prints which keys the site trusts, or that it trusts none and installs unsigned packages.
void reportTrustedKeys();

}  // namespace hosts
