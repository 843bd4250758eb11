#include "signing/PackageSigner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "parse/Parse.h"
#include "platform/fs/PathMapping.h"
#include "platform/sync/UniqueFd.h"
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
  CParse paths;
  if (package.GetPackFileList(&paths, 1) != kOk) {
    listing.why = "it holds no file";
    return listing;
  }
  const CString prefix = listing.folder + "\\";
  for (long i = 0; i < paths.GetPropertyCnt(); ++i) {
    CString key;
    key.Format("%ld", i);
    CString path;
    if (!paths.GetProperty(key, path) || path.Left(prefix.GetLength()).Compare(prefix) != 0) continue;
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

}  // namespace

PackageSigning signPackage(const CString& folder, const PackageSigningKey& key) {
  PackageSigning result;
  const PackageListing listing = listPackage(folder);
  if (!listing.why.empty()) {
    result.why = "the folder cannot be signed: " + listing.why;
    return result;
  }
  PackageManifest manifest;
  manifest.version = listing.version;
  manifest.key = key.publicKey();
  SentNames sent;
  for (const auto& file : listing.files) {
    ManifestEntry entry;
    entry.path = file.path;
    const auto digest = digestHostFile(file.hostPath);
    if (!digest) {
      result.why = "\"" + std::string(file.path) + "\" cannot be read: " + std::strerror(errno);
      return result;
    }
    if (digest->size == 0) {
      result.why = "\"" + std::string(file.path) + "\" is empty, and a console does not send empty files";
      return result;
    }
    entry.size = digest->size;
    entry.sha256 = digest->sha256;
    if (auto problem = sameNameProblem(sent, entry)) {
      result.why = *problem;
      return result;
    }
    manifest.files.push_back(std::move(entry));
  }
  manifest.signature = key.sign(manifest.signedText());
  if (!writeManifestFile(listing.folder + "\\" + kManifestFileName, manifest.text(), result.why)) return result;
  result.done = true;
  result.files = manifest.files.size();
  result.version = manifest.version;
  return result;
}

PackageVerdict verifyPackage(const CString& folder, const std::optional<PackagePublicKey>& expected) {
  PackageVerdict verdict;
  const PackageListing listing = listPackage(folder);
  const CString manifestPath = (listing.folder.IsEmpty() ? folder : listing.folder) + "\\" + kManifestFileName;
  std::string why;
  bool missing = false;
  const auto text = readManifestFile(manifestPath, why, &missing);
  verdict.signedPackage = !missing;
  if (!text) {
    verdict.why = missing ? "the package is not signed: " + why : why;
    return verdict;
  }
  auto manifest = PackageManifest::parse(*text, why);
  if (!manifest) {
    verdict.why = "the manifest cannot be read: " + why;
    return verdict;
  }
  verdict.signer = manifest->key;
  if (expected && !(manifest->key == *expected)) {
    verdict.why = "it is signed by " + manifest->key.text() + ", not by the key given";
    return verdict;
  }
  if (!manifest->signatureVerifies()) {
    verdict.why = "the manifest's signature does not verify: the manifest changed since it was signed";
    return verdict;
  }
  if (!listing.why.empty()) {
    verdict.why = listing.why;
    return verdict;
  }
  std::vector<PresentFile> present;
  for (const auto& file : listing.files) {
    const auto digest = digestHostFile(file.hostPath);
    present.push_back(PresentFile{file.path, digest ? digest->size : 0,
                                  digest ? std::optional(digest->sha256) : std::nullopt});
  }
  const auto problems = compareWithManifest(*manifest, present, MatchBy::path, listing.version);
  if (!problems.empty()) {
    verdict.why = "the package changed since it was signed: " + describeProblems(problems);
    return verdict;
  }
  verdict.valid = true;
  verdict.files = manifest->files.size();
  return verdict;
}

}  // namespace brisvane
