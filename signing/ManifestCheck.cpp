#include "signing/ManifestCheck.h"

namespace brisvane {

namespace {

CString keyOf(const ManifestEntry& entry, MatchBy by) { return by == MatchBy::path ? entry.path : entry.name(); }

std::string quoted(const CString& text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::vector<std::string> compareWithManifest(const PackageManifest& manifest, const std::vector<PresentFile>& present,
                                             MatchBy by, const CString& version) {
  std::vector<std::string> problems;
  std::vector<bool> seen(manifest.files.size(), false);
  for (const auto& file : present) {
    std::size_t index = 0;
    while (index < manifest.files.size() && keyOf(manifest.files[index], by).CompareNoCase(file.key) != 0) ++index;
    if (index == manifest.files.size()) {
      problems.push_back(quoted(file.key) + " is not in the manifest");
      continue;
    }
    if (seen[index]) {
      problems.push_back(quoted(file.key) + " is there twice");
      continue;
    }
    seen[index] = true;
    const ManifestEntry& entry = manifest.files[index];
    if (!file.sha256) {
      problems.push_back(quoted(file.key) + " could not be read whole");
    } else if (file.size != entry.size || *file.sha256 != entry.sha256) {
      problems.push_back(quoted(file.key) + " differs from the signed file");
    }
  }
  for (std::size_t index = 0; index < manifest.files.size(); ++index) {
    if (!seen[index]) problems.push_back(quoted(keyOf(manifest.files[index], by)) + " is missing");
  }
  if (manifest.version.Compare(version) != 0) {
    problems.push_back("the manifest's version " + quoted(manifest.version) + " is not the version file's " +
                       quoted(version));
  }
  return problems;
}

std::string describeProblems(const std::vector<std::string>& problems, std::size_t shown) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < shown; ++i) {
    text += (i == 0 ? "" : "; ") + problems[i];
  }
  if (problems.size() > shown) {
    text += "; and " + std::to_string(problems.size() - shown) + " more";
  }
  return text;
}

}  // namespace brisvane
