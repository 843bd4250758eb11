#include "signing/ManifestCheck.h"

#include <map>

namespace brisvane {

namespace {

CString keyOf(const ManifestEntry& entry, MatchBy by) { return by == MatchBy::path ? entry.path : entry.name(); }

std::string quoted(const CString& text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::optional<PresentFile> presentByPieces(const CString& key, const PieceDigests& digests, unsigned long long taken,
                                           unsigned long long pieceSize) {
  PresentFile file{key, digests.size};
  const bool onePiece = digests.pieces.size() == 1 && digests.size <= taken && (pieceSize == 0 || digests.size <= pieceSize);
  if (pieceSize != 0 && (taken == pieceSize || onePiece || digests.size == 0)) {
    file.pieces = digests.pieces;
  } else if (pieceSize == 0 && onePiece) {
    file.sha256 = digests.pieces.front();
  } else {
    return std::nullopt;
  }
  return file;
}

std::vector<std::string> compareWithManifest(const PackageManifest& manifest, const std::vector<PresentFile>& present,
                                             MatchBy by, const CString& version) {
  std::vector<std::string> problems;
  std::map<CString, std::size_t, NameLess> byKey;
  for (std::size_t i = 0; i < manifest.files.size(); ++i) byKey.emplace(keyOf(manifest.files[i], by), i);
  std::vector<bool> seen(manifest.files.size(), false);
  for (const auto& file : present) {
    const auto found = byKey.find(file.key);
    if (found == byKey.end()) {
      problems.push_back(quoted(file.key) + " is not in the manifest");
      continue;
    }
    const std::size_t index = found->second;
    if (seen[index]) {
      problems.push_back(quoted(file.key) + " is there twice");
      continue;
    }
    seen[index] = true;
    const ManifestEntry& entry = manifest.files[index];
    const bool byPieces = manifest.pieceSize != 0;
    if (file.sizeOnly) {
      if (file.size != entry.size) problems.push_back(quoted(file.key) + " differs from the signed file in size");
    } else if (byPieces ? !file.pieces : !file.sha256) {
      problems.push_back(quoted(file.key) + " could not be read whole");
    } else if (file.size != entry.size || (file.sha256 && *file.sha256 != entry.sha256) ||
               (byPieces && *file.pieces != entry.pieces)) {
      problems.push_back(quoted(file.key) + " differs from the signed file");
    }
  }
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    if (!seen[i]) problems.push_back(quoted(keyOf(manifest.files[i], by)) + " is missing");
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
