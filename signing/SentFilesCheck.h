#pragma once

// The console's check of a signed package's files as they are sent. Before it
// connects, the console checks the manifest's signature and every file's name and
// size (checkPackageForSending); the files' digests are taken while the files go
// out, and the push stops before the site is asked to install when one of them is
// not the signed one. A file sent in pieces is checked by the digests its pieces
// were sent with; a file sent whole is read back from the page cache on threads of
// their own, beside the send.
//
// The site checks every byte it received against the manifest again: this check
// only keeps a package changed since signing from being offered for install.
//
// Threads: one session thread calls everything; problems waits for the digests,
// dispatching nothing.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/String.h"
#include "signing/BackgroundDigests.h"
#include "signing/ManifestCheck.h"
#include "signing/PackageManifest.h"

namespace brisvane {

class SentFilesCheck {
 public:
  explicit SentFilesCheck(std::shared_ptr<const PackageManifest> manifest) : manifest_(std::move(manifest)) {}

  // The piece length the manifest's digests are taken in; 0 for whole files.
  [[nodiscard]] unsigned long long pieceSize() const { return manifest_->pieceSize; }
  // A file going out under `name`, read through fd: digested beside the send.
  void sending(const CString& name, int fd);
  // A file going out in pieces of `taken` bytes with these digests; read through fd
  // as well when they are not of the manifest's cut.
  void sendingInPieces(const CString& name, int fd, PieceDigests digests, unsigned long long taken);
  // Once every digest is taken: how the files sent differ from the signed ones (none
  // when they are the same files), in words.
  [[nodiscard]] std::vector<std::string> problems();

 private:
  struct Sent {
    std::optional<BackgroundDigests::Id> digests;  // under way beside the send
    std::optional<PieceDigests> known;             // taken by the sender, of the manifest's cut
    unsigned long long taken = 0;                  // ... in pieces of this length
  };
  std::shared_ptr<const PackageManifest> manifest_;
  // In the order sent, which is the manifest's. A console sends no name twice (its
  // check refuses a package with two files of one name); a name sent twice is
  // reported as such.
  std::vector<std::pair<CString, Sent>> sent_;
  // Made for the first file sent whole: a push in pieces needs no threads.
  std::unique_ptr<BackgroundDigests> background_;
};

}  // namespace brisvane
