#pragma once

// Whether a set of files is the one a manifest lists: the same names, sizes and
// digests, nothing missing, nothing more, and the manifest's version that of the
// package's version file. Used on a package folder before it is sent and on the
// files a site has received.
//
// A manifest with piece digests is checked by those: the signed digests of its
// pieces cover every byte of a file, and their number and the signed size its
// length, so they vouch for the file as its whole digest does, and the whole file's
// SHA-256 need not be computed again. The old form is checked by whole digests.

#include <optional>
#include <string>
#include <vector>

#include "platform/text/String.h"
#include "signing/PackageManifest.h"

namespace brisvane {

struct PresentFile {
  CString key;  // the path below the package folder, or the name it was received under
  unsigned long long size = 0;
  std::optional<Sha256Digest> sha256;  // none: its digest is not known
  // Of the manifest's piece size; none: not known.
  std::optional<std::vector<Sha256Digest>> pieces;
  // Only the size is compared: the digests are checked later, as the file is sent.
  bool sizeOnly = false;
};

enum class MatchBy {
  path,  // a package folder: files keep their folders
  name,  // a site's download folder: files arrive under their bare names
};

// A file's digests taken in pieces of `taken` bytes, as a manifest cut in pieces of
// pieceSize (0: whole files) compares them: the same cut, or a file that fits in one
// piece of either, whose one digest is then that of the whole file. None when they
// cannot stand for the manifest's, and the file must be digested again.
[[nodiscard]] std::optional<PresentFile> presentByPieces(const CString& key, const PieceDigests& digests,
                                                         unsigned long long taken, unsigned long long pieceSize);
// Whether presentByPieces gives them.
[[nodiscard]] bool piecesStandFor(const PieceDigests& digests, unsigned long long taken, unsigned long long pieceSize);

// Every difference, in words; none when the files are those the manifest lists.
[[nodiscard]] std::vector<std::string> compareWithManifest(const PackageManifest& manifest,
                                                           const std::vector<PresentFile>& present, MatchBy by,
                                                           const CString& version);

// The differences joined into one text, at most `shown` of them named.
[[nodiscard]] std::string describeProblems(const std::vector<std::string>& problems, std::size_t shown = 4);

}  // namespace brisvane
