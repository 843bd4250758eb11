#include "update/VersionPrompt.h"

#include "package/VersionOrder.h"
#include "protocol/InfoKeys.h"

namespace brisvane {

bool isUsableSiteVersion(const CString& siteVersion) {
  return siteVersion != kNoVersion && siteVersion.GetLength() >= 5;
}

bool isFreshSiteVersion(const CString& siteVersion) { return siteVersion == kNoVersion; }

VersionPrompt versionPrompt(const CString& package, const CString& site) {
  const VersionOrder order = compareVersions(package.View(), site.View());
  if (order.sign > 0) return VersionPrompt::none;
  if (order.sign == 0) return VersionPrompt::sameVersion;
  return order.lastField ? VersionPrompt::siteNewerDigit : VersionPrompt::siteNewer;
}

const char* versionPromptText(VersionPrompt prompt) {
  // The two questions about a newer site differ only in the case of "version".
  switch (prompt) {
    case VersionPrompt::siteNewer:
      return "Site has installed recently version.\nAre you update to select version?";
    case VersionPrompt::siteNewerDigit:
      return "Site has installed recently version.\nAre you update to select Version?";
    case VersionPrompt::sameVersion:
      return "Site has installed same version.\nAre you continue?";
    case VersionPrompt::none:
      break;
  }
  return nullptr;
}

}  // namespace brisvane
