#include "update/VersionPrompt.h"

#include "protocol/InfoKeys.h"

namespace brisvane {

bool isUsableSiteVersion(const CString& siteVersion) {
  return siteVersion != kNoVersion && siteVersion.GetLength() >= 5;
}

VersionPrompt versionPrompt(const st_PackageProfile& package, const st_PackageProfile& site) {
  if (package.mainNumber != site.mainNumber) {
    return package.mainNumber > site.mainNumber ? VersionPrompt::none : VersionPrompt::siteNewer;
  }
  const bool oneForm = (package.isShortForm && site.isShortForm) || (package.isLongForm && site.isLongForm);
  if (!oneForm || package.lastDigit > site.lastDigit) {
    return VersionPrompt::none;
  }
  return package.lastDigit < site.lastDigit ? VersionPrompt::siteNewerDigit : VersionPrompt::sameVersion;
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
