#pragma once

// The console's rule for the site's installed version against the version of the
// package it is about to send: refuse a version it cannot use, go on, or ask the
// operator first. The versions are compared field by field as numbers
// (package/VersionOrder.h): a newer package goes on, the same version asks whether
// to continue, an older one asks whether to update all the same, in the words for a
// difference in the last field or in one before it. Exported for the console host,
// which tells in a dry run what the push would do.

#include "platform/Api.h"
#include "platform/text/String.h"

namespace brisvane {

enum class VersionPrompt {
  none,             // go on without asking: the package is newer
  siteNewer,        // the site's version is newer in a field before the last
  siteNewerDigit,   // the site's version is newer in the last field only
  sameVersion,      // the same version
};

// False for "NOT" (the site's word for no readable version) and for a text of
// fewer than 5 characters.
[[nodiscard]] BRISVANE_API bool isUsableSiteVersion(const CString& siteVersion);

// True for "NOT" alone (exact case): a site with no installed version at all, a
// fresh site, which a first install goes on for.
[[nodiscard]] BRISVANE_API bool isFreshSiteVersion(const CString& siteVersion);

// The package's version text (CPackageManager::GetVersion) against the site's.
[[nodiscard]] BRISVANE_API VersionPrompt versionPrompt(const CString& package, const CString& site);

// The question put to the operator, where Yes goes on; null for none.
[[nodiscard]] BRISVANE_API const char* versionPromptText(VersionPrompt prompt);

}  // namespace brisvane
