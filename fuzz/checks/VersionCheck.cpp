/*
 * Parses arbitrary bytes as a version text, checks the profile for unwanted characters and
 * contradictory forms, then parses the normalised text again to see that it holds still; an empty
 * result means that the checks passed.
 */
#include "fuzz/checks/FuzzChecks.h"

#include "package/PackageManager.h"
#include "package/PackageProfile.h"

namespace fuzzchecks {

std::string checkVersionText(std::string_view bytes) {
  const CString text(bytes.data(), static_cast<int>(bytes.size()));
  CPackageProfile profile;
  CPackageManager::ParseVersion(&profile, text);
  const std::string version(profile.version.GetString(), static_cast<std::size_t>(profile.version.GetLength()));
  for (const char c : version) {
    if (c == ' ' || c == '.' || (c >= 'a' && c <= 'z')) {
      return "the normalised version [" + version + "] keeps a space, a dot or a lower-case letter";
    }
  }
  if (profile.isLongForm && profile.isShortForm) return "both forms recognised at once";
  if (!profile.isLongForm && !profile.isShortForm && profile.lastDigit != 0) {
    return "a last digit read for a text of neither form";
  }
  // Only the text and the main number must survive the second parse; a change in the form flags or
  // the last digit goes unreported.
  CPackageProfile reparsed;
  CPackageManager::ParseVersion(&reparsed, profile.version);
  if (reparsed.version != profile.version) return "the normalised version [" + version + "] is not stable";
  if (reparsed.mainNumber != profile.mainNumber) return "the main number changes when the normalised text is parsed";
  return {};
}

}  // namespace fuzzchecks
