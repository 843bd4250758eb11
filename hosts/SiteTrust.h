#pragma once

// brisvane site --trust and --untrust: the package keys a site trusts (its setting
// "TrustedPackageKeys", stored through SiteSettings), and the lines that tell at the
// site's start what it trusts.

#include <optional>
#include <string>
#include <vector>

#include "module/Brisvane.h"

namespace CLI {
class App;
}

namespace hosts {

// Adds --trust PUBFILE (repeatable) to the site's command.
void addTrustOption(CLI::App& site, std::vector<std::string>& publicKeyFiles);
// The key of each file; none, after saying why on standard error, when a file holds
// no key.
std::optional<std::vector<brisvane::PackagePublicKey>> loadTrustedKeys(const std::vector<std::string>& publicKeyFiles);
// Adds --untrust PUBFILE (repeatable): the keys are taken out of the stored list.
void addUntrustOption(CLI::App& site, std::vector<std::string>& publicKeyFiles);
// Prints which keys the site trusts, with the highest signing sequence it has
// accepted of each, or that it trusts none and installs unsigned packages.
void reportTrustedKeys(const brisvane::TrustedKeys& trusted);

}  // namespace hosts
