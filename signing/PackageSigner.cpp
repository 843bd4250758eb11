#include "signing/PackageSigner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "common/ResultCodes.h"
#include "package/PackageFiles.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/UniqueFd.h"
#include "signing/BackgroundDigests.h"
#include "signing/ManifestCheck.h"
#include "signing/ManifestFile.h"
#include "signing/PackageManifest.h"

namespace brisvane {

namespace {

struct PackageFile {
  CString path;  // relative to the folder
  std::string hostPath;
};

struct PackageListing {
  CString version;
  CString folder;  // as the package manager names it
  std::vector<PackageFile> files;
  std::string why;  // when the folder is not a package
};

const char* versionFailure(long code) {
  switch (code) {
    case kFileNotOpened: return "its version file cannot be opened";
    case kNoVersionFile: return "it has no version.txt";
    case kNothingRead: return "its version file is empty";
    default: return "it is not a package";
  }
}

bool isManifest(const CString& path) { return path.CompareNoCase(kManifestFileName) == 0; }

// The files a console sends, the manifest aside.
PackageListing listPackage(const CString& folder) {
  PackageListing listing;
  CPackageManager package;
  if (const long code = package.SetPackage(folder, 0); code != kOk) {
    listing.why = versionFailure(code);
    return listing;
  }
  listing.version = package.GetVersion();
  listing.folder = package.GetSelectedDirPath();
  const std::vector<ListedFile> files = listPackageFiles(package);
  if (files.empty()) {
    listing.why = "it holds no file";
    return listing;
  }
  const CString prefix = listing.folder + "\\";
  for (const auto& [path, name] : files) {
    if (path.Left(prefix.GetLength()).Compare(prefix) != 0) continue;
    const CString relative = path.Mid(prefix.GetLength());
    if (isManifest(relative)) continue;
    listing.files.push_back(PackageFile{relative, platform::toHostPath(std::string_view(path))});
  }
  return listing;
}

// Names sent so far, with the paths they were sent for.
using SentNames = std::map<CString, CString, NameLess>;

std::optional<std::string> sameNameProblem(SentNames& sent, const ManifestEntry& entry) {
  if (entry.name().CompareNoCase(kManifestFileName) == 0) {
    return "\"" + std::string(entry.path) + "\" has the manifest's name";
  }
  const auto [other, added] = sent.emplace(entry.name(), entry.path);
  if (!added) {
    return "\"" + std::string(other->second) + "\" and \"" + std::string(entry.path) +
           "\" would arrive at a site under one name";
  }
  return std::nullopt;
}

// A file's whole digest, read on this thread, and its pieces', digested on the
// pool's threads meanwhile; none when it cannot be read (errno says why, or is 0
// when it changed while it was read).
std::optional<std::pair<FileDigest, PieceDigests>> digestForSigning(BackgroundDigests& pool,
                                                                   const std::string& hostPath,
                                                                   unsigned long long pieceSize) {
  const platform::UniqueFd file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  const auto id = file ? pool.openWritten(file.get(), pieceSize) : std::nullopt;
  if (!id) return std::nullopt;
  const auto whole = digestHostFile(hostPath);
  const int error = errno;
  const auto pieces = pool.pieces(*id);
  pool.drop(*id);
  // Pieces that cannot be read back, or not of the size read: it changed meanwhile.
  errno = whole ? 0 : error;
  if (!whole || !pieces || pieces->size != whole->size) return std::nullopt;
  return std::pair(*whole, *pieces);
}

// The files as they are now, each by the digests the manifest is checked by.
std::vector<PresentFile> presentFiles(const PackageListing& listing, const PackageManifest& manifest) {
  std::vector<PresentFile> present;
  if (manifest.pieceSize == 0) {
    for (const auto& file : listing.files) {
      const auto digest = digestHostFile(file.hostPath);
      present.push_back(PresentFile{file.path, digest ? digest->size : 0,
                                    digest ? std::optional(digest->sha256) : std::nullopt});
    }
    return present;
  }
  // Every file is queued first, so that the pool digests the pieces of several at once.
  BackgroundDigests pool;
  std::vector<std::optional<BackgroundDigests::Id>> ids;
  for (const auto& file : listing.files) {
    const platform::UniqueFd readable(::open(file.hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    ids.push_back(readable ? pool.openWritten(readable.get(), manifest.pieceSize) : std::nullopt);
  }
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    auto pieces = ids[i] ? pool.pieces(*ids[i]) : std::nullopt;
    present.push_back(PresentFile{listing.files[i].path, pieces ? pieces->size : 0, std::nullopt,
                                  pieces ? std::optional(std::move(pieces->pieces)) : std::nullopt});
  }
  return present;
}

}  // namespace

PackageSigning signPackage(const CString& folder, const PackageSigningKey& key, const PackageSigningOptions& options) {
  PackageSigning result;
  const PackageListing listing = listPackage(folder);
  if (!listing.why.empty()) {
    result.why = "the folder cannot be signed: " + listing.why;
    return result;
  }
  PackageManifest manifest;
  manifest.version = listing.version;
  manifest.key = key.publicKey();
  manifest.pieceSize = kManifestPieceSize;
  manifest.sequence = options.sequence.value_or(static_cast<unsigned long long>(std::time(nullptr)));
  manifest.allowDowngrade = options.allowDowngrade;
  SentNames sent;
  BackgroundDigests pool;
  for (const auto& file : listing.files) {
    ManifestEntry entry;
    entry.path = file.path;
    errno = 0;
    auto digests = digestForSigning(pool, file.hostPath, manifest.pieceSize);
    if (!digests) {
      result.why = "\"" + std::string(file.path) + "\" cannot be read: " +
                   (errno != 0 ? std::strerror(errno) : "it changed while it was read");
      return result;
    }
    if (digests->first.size == 0) {
      result.why = "\"" + std::string(file.path) + "\" is empty, and a console does not send empty files";
      return result;
    }
    entry.size = digests->first.size;
    entry.sha256 = digests->first.sha256;
    entry.pieces = std::move(digests->second.pieces);
    if (auto problem = sameNameProblem(sent, entry)) {
      result.why = *problem;
      return result;
    }
    manifest.files.push_back(std::move(entry));
  }
  manifest.signature = key.sign(manifest.signedText());
  const std::string text = manifest.text();
  // A site would not read a larger one.
  if (text.size() > kManifestSizeLimit) {
    result.why = "the package is too large for one manifest of at most " +
                 std::to_string(kManifestSizeLimit >> 20) + " MiB";
    return result;
  }
  if (!writeManifestFile(listing.folder + "\\" + kManifestFileName, text, result.why)) return result;
  result.done = true;
  result.files = manifest.files.size();
  result.version = manifest.version;
  result.sequence = *manifest.sequence;
  return result;
}

namespace {

// The folder's manifest once its signature verifies (with `expected` when given),
// and the folder a package; else none, with the verdict saying why.
std::optional<PackageManifest> verifiedManifest(const CString& folder, const PackageListing& listing,
                                                const std::optional<PackagePublicKey>& expected,
                                                PackageVerdict& verdict) {
  const CString manifestPath = (listing.folder.IsEmpty() ? folder : listing.folder) + "\\" + kManifestFileName;
  std::string why;
  bool missing = false;
  const auto text = readManifestFile(manifestPath, why, &missing);
  verdict.signedPackage = !missing;
  if (!text) {
    verdict.why = missing ? "the package is not signed: " + why : why;
    return std::nullopt;
  }
  auto manifest = PackageManifest::parse(*text, why);
  if (!manifest) {
    verdict.why = "the manifest cannot be read: " + why;
    return std::nullopt;
  }
  verdict.signer = manifest->key;
  if (expected && !(manifest->key == *expected)) {
    verdict.why = "it is signed by " + manifest->key.text() + ", not by the key given";
    return std::nullopt;
  }
  if (!manifest->signatureVerifies()) {
    verdict.why = "the manifest's signature does not verify: the manifest changed since it was signed";
    return std::nullopt;
  }
  if (!listing.why.empty()) {
    verdict.why = listing.why;
    return std::nullopt;
  }
  return manifest;
}

bool notBefore(const timespec& time, const timespec& other) {
  return time.tv_sec > other.tv_sec || (time.tv_sec == other.tv_sec && time.tv_nsec >= other.tv_nsec);
}

// Whether a file must be digested before the package is sent: it may have changed
// since the manifest was written (its status changed at or after the manifest's
// last change; the clock's tick makes "at" count), or it is a setup program, which
// the console runs in check mode before it connects.
bool digestedBeforeSending(const PackageFile& file, const struct stat& status, const struct stat& manifest) {
  const int slash = file.path.ReverseFind('\\');
  const CString name = slash < 0 ? file.path : file.path.Mid(slash + 1);
  return notBefore(status.st_ctim, manifest.st_mtim) || notBefore(status.st_mtim, manifest.st_mtim) ||
         name.CompareNoCase("setup.exe") == 0;
}

}  // namespace

PackageVerdict checkPackageForSending(const CString& folder) {
  PackageVerdict verdict;
  const PackageListing listing = listPackage(folder);
  auto manifest = verifiedManifest(folder, listing, std::nullopt, verdict);
  if (!manifest) return verdict;
  const std::string manifestHost =
      platform::toHostPath(std::string_view(listing.folder + "\\" + kManifestFileName));
  struct stat manifestStatus {};
  if (::lstat(manifestHost.c_str(), &manifestStatus) != 0) {
    verdict.why = "its manifest cannot be looked at: " + std::string(std::strerror(errno));
    return verdict;
  }
  // Most files are compared by their sizes now and by their digests as they are
  // sent; the others are digested now. In the listing's order, which is the manifest's.
  std::vector<PresentFile> present(listing.files.size());
  std::vector<std::size_t> suspects;
  PackageListing suspect{listing.version, listing.folder, {}, {}};
  for (std::size_t i = 0; i < listing.files.size(); ++i) {
    const PackageFile& file = listing.files[i];
    struct stat status {};
    if (::stat(file.hostPath.c_str(), &status) != 0 || digestedBeforeSending(file, status, manifestStatus)) {
      suspects.push_back(i);
      suspect.files.push_back(file);
      continue;
    }
    present[i] = PresentFile{.key = file.path, .size = static_cast<unsigned long long>(status.st_size),
                             .sizeOnly = true};
  }
  auto digested = presentFiles(suspect, *manifest);
  for (std::size_t i = 0; i < suspects.size(); ++i) present[suspects[i]] = std::move(digested[i]);
  const auto problems = compareWithManifest(*manifest, present, MatchBy::path, listing.version);
  if (!problems.empty()) {
    verdict.why = "the package changed since it was signed: " + describeProblems(problems);
    return verdict;
  }
  verdict.valid = true;
  verdict.files = manifest->files.size();
  verdict.digested = suspect.files.size();
  verdict.manifest = std::make_shared<const PackageManifest>(std::move(*manifest));
  return verdict;
}

PackageVerdict verifyPackage(const CString& folder, const std::optional<PackagePublicKey>& expected) {
  PackageVerdict verdict;
  const PackageListing listing = listPackage(folder);
  const auto manifest = verifiedManifest(folder, listing, expected, verdict);
  if (!manifest) return verdict;
  const auto problems = compareWithManifest(*manifest, presentFiles(listing, *manifest), MatchBy::path,
                                            listing.version);
  if (!problems.empty()) {
    verdict.why = "the package changed since it was signed: " + describeProblems(problems);
    return verdict;
  }
  verdict.valid = true;
  verdict.files = manifest->files.size();
  return verdict;
}

}  // namespace brisvane
