#pragma once

// The console's rule for the site's installed version against the version of the
// package it is about to send: refuse a version it cannot use, go on, or ask the
// operator first. Only the main numbers and the last digits are compared, and the
// last digits only when both versions have one of the two recognised forms in
// common (both short or both long); otherwise equal main numbers go on unasked.
// Exported for the console host, which tells in a dry run what the push would do.

#include "package/PackageProfile.h"
#include "platform/Api.h"
#include "platform/text/String.h"

namespace brisvane {

enum class VersionPrompt {
  none,             // go on without asking
  siteNewer,        // the site's main number is higher
  siteNewerDigit,   // equal main numbers, the site's last digit is higher
  sameVersion,      // equal main numbers and last digits
};

// False for "NOT" (the site's word for no readable version) and for a text of
// fewer than 5 characters.
[[nodiscard]] BRISVANE_API bool isUsableSiteVersion(const CString& siteVersion);

// Both profiles as CPackageManager::ParseVersion makes them.
[[nodiscard]] BRISVANE_API VersionPrompt versionPrompt(const st_PackageProfile& package, const st_PackageProfile& site);

// The question put to the operator, where Yes goes on; null for none.
[[nodiscard]] BRISVANE_API const char* versionPromptText(VersionPrompt prompt);

}  // namespace brisvane
