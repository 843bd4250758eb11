#pragma once

// What a site has received of a package, and the check that lets its setup run.
// While the site trusts any package key (TrustedKeys), every received file is
// digested as it is written (BackgroundDigests), in the pieces a manifest of this
// signer lists; once the session's manifest has arrived, the files after it are
// digested as that manifest lists them (whole, for the old form). A file that came
// in pieces checked on arrival (the extension) is checked by those pieces' digests
// when they are cut as the manifest's are (this signer cuts them so), and digested
// again only when not. Before the update
// runs, check requires a manifest in the download folder whose signature verifies
// with a trusted key, every file there received in this session and listed with its
// size and digests, every listed file there, and the manifest's version that of the
// package's version file. A manifest of a key whose packages this site has accepted
// with a signing sequence must carry one, no lower than the highest accepted
// (SigningSequences.h): an older signed package is not installed again. A package
// older than the installed version passes only when its manifest allows the
// downgrade. The sequence of a package that passes becomes the key's highest. A file digested otherwise than the manifest lists it (it
// came before a manifest of another form) is read once more then. A site that
// trusts no key keeps no digests and checks nothing.
//
// Threads: used by the site's session thread; the digests run on threads of their
// own. check waits for them; nothing is dispatched inside any call.

#include <map>
#include <optional>
#include <string>

#include "platform/text/String.h"
#include "signing/BackgroundDigests.h"
#include "signing/ManifestCheck.h"
#include "signing/PackageKey.h"
#include "signing/PackageManifest.h"
#include "signing/TrustedKeys.h"

namespace brisvane {

struct ReceiptVerdict {
  bool checked = false;   // the site trusts keys, so the package was checked
  bool accepted = false;  // the update may run
  std::string why;        // when refused
  std::optional<PackagePublicKey> signer;
  std::size_t files = 0;
};

class PackageReceipt {
 public:
  // A file's digests under way, and the piece size they are taken in (0: whole).
  struct FileId {
    BackgroundDigests::Id digests = 0;
    unsigned long long pieceSize = 0;
  };

  // A new package session: forgets the files received before. The keys stay.
  void clear();
  // The keys the site trusts (its settings, read by the session for each package
  // session); none, as at the start: no digest is kept and nothing is checked.
  void trust(TrustedKeys keys);

  // A file created for writing through fd: the id its writes are fed under, none
  // when no digest is kept.
  [[nodiscard]] std::optional<FileId> fileOpened(int fd);
  void fileWritten(FileId id, std::size_t count);
  // The file's end. whole: every byte of it arrived and was written.
  void fileReceived(const CString& name, std::optional<FileId> id, bool whole);
  // A whole file, received through fd in pieces of pieceSize, each of which matched
  // its digest here on arrival: those digests stand for the file where they are cut
  // as the manifest lists it, and it is digested again (from fd, now) where not.
  void fileReceivedInPieces(const CString& name, int fd, const PieceDigests& digests, unsigned long long pieceSize);
  // The file was removed again.
  void fileDiscarded(std::optional<FileId> id);
  // Whether a file of this name, in any case, was received in this session.
  [[nodiscard]] bool hasReceived(const CString& name) const { return received_.contains(name); }

  // Whether the package in the download folder may be installed. version is that of
  // its version file, installed the version the site has installed (none when it
  // has none it can read).
  [[nodiscard]] ReceiptVerdict check(const CString& downloadFolder, const CString& version,
                                     const std::optional<CString>& installed = std::nullopt);

 private:
  struct Received {
    std::optional<FileId> id;
    bool whole = false;
    // Digests taken as the file arrived, and the piece length they were taken in.
    std::optional<PieceDigests> known;
    unsigned long long knownPieceSize = 0;
  };
  void record(const CString& name, Received file);
  // The file as check compares it with a manifest of this piece size.
  [[nodiscard]] PresentFile presentFile(const CString& downloadFolder, const CString& name, const Received& file,
                                        unsigned long long pieceSize);
  // The result of digests taken in this piece size, into file.
  void fill(PresentFile& file, BackgroundDigests::Id id, unsigned long long pieceSize);
  // Files received from now on are digested as the session's manifest lists them.
  void followManifest();

  TrustedKeys trusted_;
  unsigned long long pieceSize_ = kManifestPieceSize;
  std::map<CString, Received, NameLess> received_;
  BackgroundDigests digests_;
};

}  // namespace brisvane
