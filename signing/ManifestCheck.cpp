/*
 * Compares a list of present files with a manifest and puts each difference into words. For each
 * present file the finder gives the index of its manifest entry, which is marked as seen and
 * compared by size and digests; entries left unmarked at the end are reported missing. Digests
 * already taken in pieces can enter that list too, once converted to the form the manifest uses.
 */
#include "signing/ManifestCheck.h"

#include <map>
#include <optional>

namespace brisvane {

namespace {

CString keyOf(const ManifestEntry& entry, MatchBy by) { return by == MatchBy::path ? entry.path : entry.name(); }

std::string quoted(const CString& text) { return "\"" + std::string(text) + "\""; }

// Finds the manifest's entry for each present file. Files mostly come in the
// manifest's own order (the signer lists them as the console and the site list
// them): those are matched in step, and only the others are looked up, in a map
// made for the first of them.
class EntryFinder {
 public:
  EntryFinder(const PackageManifest& manifest, MatchBy by) : manifest_(manifest), by_(by) {}

  [[nodiscard]] std::optional<std::size_t> find(const CString& key) {
    const auto& files = manifest_.files;
    // Names tell files apart without regard to case, so an exact match is the entry.
    if (next_ < files.size() && keyOf(files[next_], by_).Compare(key) == 0) return next_++;
    // Built at the first key out of step. Of entries with equal keys, emplace keeps the first.
    if (byKey_.empty()) {
      for (std::size_t i = 0; i < files.size(); ++i) byKey_.emplace(keyOf(files[i], by_), i);
    }
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return std::nullopt;
    // Matching in step resumes after the entry found. With entries a, b, c, d and files a, c, d,
    // the map is needed for c, and d matches directly again.
    next_ = found->second + 1;
    return found->second;
  }

 private:
  const PackageManifest& manifest_;
  MatchBy by_;
  std::size_t next_ = 0;
  std::map<CString, std::size_t, NameLess> byKey_;
};

// One digest covers the whole file, and the file would also be a single piece under the manifest's
// cut.
bool onePiece(const PieceDigests& digests, unsigned long long taken, unsigned long long pieceSize) {
  return digests.pieces.size() == 1 && digests.size <= taken && (pieceSize == 0 || digests.size <= pieceSize);
}

}  // namespace

// With taken 4 MiB and pieceSize 1 MiB, a 700 KiB file passes, as its one digest is the same under
// both cuts; a 3 MiB file fails, since the manifest has three digests for it.
bool piecesStandFor(const PieceDigests& digests, unsigned long long taken, unsigned long long pieceSize) {
  return pieceSize != 0 ? taken == pieceSize || digests.size == 0 || onePiece(digests, taken, pieceSize)
                        : onePiece(digests, taken, pieceSize);
}

std::optional<PresentFile> presentByPieces(const CString& key, const PieceDigests& digests, unsigned long long taken,
                                           unsigned long long pieceSize) {
  if (!piecesStandFor(digests, taken, pieceSize)) return std::nullopt;
  PresentFile file{key, digests.size};
  if (pieceSize != 0) {
    file.pieces = digests.pieces;
  } else {
    // The check above admits whole-file manifests just with exactly one digest, so front exists.
    file.sha256 = digests.pieces.front();
  }
  return file;
}

std::vector<std::string> compareWithManifest(const PackageManifest& manifest, const std::vector<PresentFile>& present,
                                             MatchBy by, const CString& version) {
  std::vector<std::string> problems;
  EntryFinder entries(manifest, by);
  std::vector<bool> seen(manifest.files.size(), false);
  for (const auto& file : present) {
    const auto found = entries.find(file.key);
    if (!found) {
      problems.push_back(quoted(file.key) + " is not in the manifest");
      continue;
    }
    const std::size_t index = *found;
    if (seen[index]) {
      problems.push_back(quoted(file.key) + " is there twice");
      continue;
    }
    // Set before the comparison, so a file that differs is not reported as missing too.
    seen[index] = true;
    const ManifestEntry& entry = manifest.files[index];
    const bool byPieces = manifest.pieceSize != 0;
    // Tested first, because such a file may come without digests, which the next branch reports as
    // a problem.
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

// With five problems and shown 4, the text names four and ends in "; and 1 more".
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
