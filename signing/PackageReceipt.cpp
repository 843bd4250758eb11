/*
 * Digests the files of a package as they arrive and decides at the end whether the package may be
 * installed. Each file is opened, written and then received or discarded, or comes in pieces with
 * digests already made; received_ keeps a record for each name. The piece size starts as a guess
 * and follows the manifest once that has arrived, so files opened earlier may be read a second
 * time. check then verifies the manifest, compares the download folder with it, and records the
 * signing sequence last.
 */
#include "signing/PackageReceipt.h"

#include <fcntl.h>

#include <optional>
#include <string>
#include <vector>

#include "package/VersionOrder.h"
#include "platform/fs/FileFind.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/UniqueFd.h"
#include "signing/ManifestCheck.h"
#include "signing/ManifestFile.h"
#include "signing/PackageManifest.h"
#include "signing/SigningSequences.h"
#include "signing/TrustedKeys.h"

namespace brisvane {

namespace {

// Sets checked, which the verdict of a site that requires no signature leaves alone.
ReceiptVerdict refused(std::string why) {
  ReceiptVerdict verdict;
  verdict.checked = true;
  verdict.why = std::move(why);
  return verdict;
}

// The search for "*.*" also lists these two, and check would report them as files that were not
// received.
bool isDots(const CString& name) { return name.Compare(".") == 0 || name.Compare("..") == 0; }

// Why a verified manifest may not be installed over what the site has: a replay of
// an older signing, or a downgrade it does not allow. None when it may.
std::optional<std::string> replayOrDowngrade(const PackageManifest& manifest, const std::optional<CString>& installed) {
  const auto highest = SigningSequences::highest(manifest.key);
  // Once a sequence was accepted for the key, a manifest without one is refused; otherwise an
  // older form would be a way round the comparison below.
  if (!manifest.sequence && highest) {
    return "the package's manifest carries no signing sequence, and this site has accepted packages signed by " +
           manifest.key.text() + " with one: it is signed again with a sequence, or not installed";
  }
  // An equal sequence passes, so the same package can be installed again: with 10 accepted, 10
  // goes on and 9 is refused. The leave to downgrade does not lift this rule, it only concerns the
  // version below.
  if (manifest.sequence && highest && *manifest.sequence < *highest) {
    return "the package was signed with sequence " + std::to_string(*manifest.sequence) + ", below the " +
           std::to_string(*highest) + " this site has accepted of its key: an older signed package is not installed "
           "again";
  }
  if (installed && !manifest.allowDowngrade && compareVersions(manifest.version.View(), installed->View()).sign < 0) {
    return "the package's version " + std::string(manifest.version) + " is older than the installed " +
           std::string(*installed) + ", and its manifest does not allow a downgrade (package sign --allow-downgrade)";
  }
  return std::nullopt;
}

}  // namespace

// The digests are dropped before the records, which hold the only ids kept here to reach them.
// Files received in pieces have no id.
void PackageReceipt::clear() {
  for (auto& [name, file] : received_) {
    if (file.id) digests_.drop(file.id->digests);
  }
  received_.clear();
  pieceSize_ = kManifestPieceSize;
}

void PackageReceipt::trust(TrustedKeys keys) { trusted_ = std::move(keys); }

// No id when no signature is required, which spares the digesting. The piece size is kept with the
// id because pieceSize_ may change while the file is still being written.
std::optional<PackageReceipt::FileId> PackageReceipt::fileOpened(int fd) {
  if (!trusted_.required()) return std::nullopt;
  const auto id = digests_.open(fd, pieceSize_);
  return id ? std::optional(FileId{*id, pieceSize_}) : std::nullopt;
}

void PackageReceipt::fileWritten(FileId id, std::size_t count) { digests_.written(id.digests, count); }

// A file that did not arrive whole is recorded too, so that check counts its name as received but
// gets no digests for it. The manifest changes the cut for files opened from then on: if it names
// 4 MiB, those begun at 1 MiB are read again in check.
void PackageReceipt::fileReceived(const CString& name, std::optional<FileId> id, bool whole) {
  if (id) digests_.close(id->digests);
  record(name, Received{id, whole});
  if (whole && id && name.CompareNoCase(kManifestFileName) == 0) followManifest();
}

void PackageReceipt::fileReceivedInPieces(const CString& name, int fd, const PieceDigests& digests,
                                          unsigned long long pieceSize) {
  if (!trusted_.required()) {
    record(name, Received{std::nullopt, true});
    return;
  }
  if (piecesStandFor(digests, pieceSize, pieceSize_)) {
    record(name, Received{std::nullopt, true, digests, pieceSize});
    if (name.CompareNoCase(kManifestFileName) == 0) followManifest();
    return;
  }
  // Not of the cut the session's manifest is expected to list: digested from the
  // page cache as a file written whole is, in the manifest's pieces.
  const auto id = fileOpened(fd);
  // The file is already on disk, so its full size is reported as written in one step.
  if (id) fileWritten(*id, static_cast<std::size_t>(digests.size));
  fileReceived(name, id, true);
}

void PackageReceipt::record(const CString& name, Received file) {
  auto [found, added] = received_.try_emplace(name);
  if (!added) {
    // A name received again replaces its file on disk, and so its record, under the
    // name as it came this time.
    if (found->second.id) digests_.drop(found->second.id->digests);
    // A map's key cannot be changed in place, so the entry is taken out and added again. erase
    // gives the entry after it, which is the right hint for the new one.
    found = received_.emplace_hint(received_.erase(found), name, Received{});
  }
  found->second = std::move(file);
}

void PackageReceipt::fileDiscarded(std::optional<FileId> id) {
  if (id) digests_.drop(id->digests);
}

void PackageReceipt::followManifest() {
  // Only its first line is looked at, and nothing of it is trusted: a wrong piece
  // size costs a second reading of the files at check, which reads the whole
  // manifest and verifies it. ReceivedFile writes into kDownloadFolder.
  std::string why;
  const auto text = readManifestFile(CString(kDownloadFolder) + kManifestFileName, why);
  const auto pieceSize = text ? PackageManifest::pieceSizeOf(*text) : std::nullopt;
  // When the manifest cannot be read or names no valid size, the former piece size stays in use.
  if (pieceSize) pieceSize_ = *pieceSize;
}

// Finds the digests of a received file in the manifest's cut: from the pieces it came in, from the
// digests made while it was written, or by reading it again. Where none can be had, the result
// carries the name alone.
PresentFile PackageReceipt::presentFile(const CString& downloadFolder, const CString& name, const Received& file,
                                        unsigned long long pieceSize) {
  PresentFile result{name};
  if (file.whole && file.known) {
    if (auto known = presentByPieces(name, *file.known, file.knownPieceSize, pieceSize)) return *known;
  } else if (!file.whole || !file.id) {
    return result;
  } else if (file.id->pieceSize == pieceSize) {
    fill(result, file.id->digests, pieceSize);
    return result;
  }
  // It came before the manifest, which cuts it otherwise: read once more, from the
  // download folder, never through a link.
  const std::string host = platform::toHostPath(std::string_view(downloadFolder + name));
  // O_NOFOLLOW makes the open fail when the name itself is a link, and the file then stays without
  // digests.
  const platform::UniqueFd readable(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const auto again = readable ? digests_.openWritten(readable.get(), pieceSize) : std::nullopt;
  if (again) {
    fill(result, *again, pieceSize);
    // These digests belong to no record, so clear would not find them; they are dropped once
    // copied out.
    digests_.drop(*again);
  }
  return result;
}

// Sets the whole file's digest or those of the pieces, not both, to match what the manifest's form
// is compared by. Without a result the file is left as it was.
void PackageReceipt::fill(PresentFile& file, BackgroundDigests::Id id, unsigned long long pieceSize) {
  if (pieceSize == 0) {
    if (const auto digest = digests_.result(id)) {
      file.size = digest->size;
      file.sha256 = digest->sha256;
    }
  } else if (auto digests = digests_.pieces(id)) {
    file.size = digests->size;
    file.pieces = std::move(digests->pieces);
  }
}

ReceiptVerdict PackageReceipt::check(const CString& downloadFolder, const CString& version,
                                     const std::optional<CString>& installed) {
  if (!trusted_.required()) return ReceiptVerdict{.accepted = true};
  std::string why;
  const auto text = readManifestFile(downloadFolder + kManifestFileName, why);
  if (!text) return refused("the package is not signed: " + why);
  const auto manifest = PackageManifest::parse(*text, why);
  if (!manifest) return refused("the package's manifest cannot be read: " + why);
  // The key comes from the manifest itself, so a signature that verifies proves nothing until the
  // key is known to be one the site trusts.
  if (!trusted_.trusts(manifest->key)) {
    return refused("the package is signed by " + manifest->key.text() + ", a key this site does not trust");
  }
  if (!manifest->signatureVerifies()) return refused("the package's signature does not verify");
  // Comes after the signature, because sequence, version and leave to downgrade mean something
  // only once they are known to be signed.
  if (auto refusal = replayOrDowngrade(*manifest, installed)) return refused(std::move(*refusal));

  std::vector<std::string> problems;
  std::vector<PresentFile> present;
  CFileFind folder;
  for (BOOL more = folder.FindFile(downloadFolder + "*.*"); more;) {
    // Moves to the next entry before its name is read, and tells whether another follows. It must
    // stay ahead of the continue below, or the loop would not advance.
    more = folder.FindNextFile();
    const CString name = folder.GetFileName();
    if (isDots(name) || name.CompareNoCase(kManifestFileName) == 0) continue;
    const auto found = received_.find(name);
    // A folder or a file left from elsewhere is a problem in itself. The loop goes on, so that the
    // refusal describes the problems together.
    if (folder.IsDirectory() || found == received_.end()) {
      problems.push_back("\"" + std::string(name) + "\" was not received from this console");
      continue;
    }
    present.push_back(presentFile(downloadFolder, name, found->second, manifest->pieceSize));
  }
  for (auto& problem : compareWithManifest(*manifest, present, MatchBy::name, version)) {
    problems.push_back(std::move(problem));
  }
  if (!problems.empty()) return refused("the package is not the one signed: " + describeProblems(problems));
  // Recorded only when all else has passed. With 10 accepted, a package of sequence 12 with a
  // wrong file leaves the mark at 10, and one of 11 can still be installed. If recording fails the
  // package is refused, as its replay could not be noticed later.
  if (manifest->sequence && SigningSequences::accept(manifest->key, *manifest->sequence) != 0) {
    return refused("the package's signing sequence cannot be recorded in the registry");
  }
  ReceiptVerdict verdict{.checked = true, .accepted = true, .signer = manifest->key,
                         .files = manifest->files.size()};
  return verdict;
}

}  // namespace brisvane
