// A host that uses the installed library without a network or a machine root: it
// writes a file list entry in the packets' text form, reads it back, and compares
// two product versions the way the update session does.

#include <cstdio>

#include "module/Brisvane.h"

#ifdef BRISVANE_BUILDING
#error "BRISVANE_BUILDING is for building the library itself, not for its hosts"
#endif

namespace {

// 1 when the package's version is newer than the site's, -1 when older, 0 when equal.
int CompareVersions(const char* package, const char* site) {
  CPackageProfile packageProfile;
  CPackageProfile siteProfile;
  CPackageManager::ParseVersion(&packageProfile, package);
  CPackageManager::ParseVersion(&siteProfile, site);
  if (packageProfile.mainNumber != siteProfile.mainNumber) {
    return packageProfile.mainNumber > siteProfile.mainNumber ? 1 : -1;
  }
  // The last digit counts only between two versions of the same recognised form.
  const bool sameForm = (packageProfile.isShortForm && siteProfile.isShortForm) ||
                        (packageProfile.isLongForm && siteProfile.isLongForm);
  if (sameForm && packageProfile.lastDigit != siteProfile.lastDigit) {
    return packageProfile.lastDigit > siteProfile.lastDigit ? 1 : -1;
  }
  return 0;
}

}  // namespace

int main() {
  CParse entry;
  entry.SetProperty("FILE", "setup program.exe");
  entry.SetProperty("SIZE", 1200UL);
  CString text;
  entry.Encode(text);
  std::printf("file list entry: %s\n", text.GetString());

  CParse decoded;
  unsigned long size = 0;
  CString file;
  if (decoded.Decode(text) != 1 || decoded.GetProperty("SIZE", size) != 1 ||
      decoded.GetProperty("FILE", file) != 1 || size != 1200 || file != "setup program.exe") {
    std::fprintf(stderr, "the entry did not read back as it was written\n");
    return 1;
  }

  const char* package = "2.0.0.0002";
  const char* site = "2.0.0.0001";
  const int order = CompareVersions(package, site);
  std::printf("package %s against site %s: %s\n", package, site,
              order > 0 ? "newer" : order < 0 ? "older" : "the same");
  return order > 0 ? 0 : 1;
}
