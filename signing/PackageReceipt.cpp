#include "signing/PackageReceipt.h"

#include <vector>

#include "platform/fs/FileFind.h"
#include "signing/ManifestCheck.h"
#include "signing/ManifestFile.h"
#include "signing/PackageManifest.h"
#include "signing/TrustedKeys.h"

namespace brisvane {

namespace {

ReceiptVerdict refused(std::string why) {
  ReceiptVerdict verdict;
  verdict.checked = true;
  verdict.why = std::move(why);
  return verdict;
}

bool isDots(const CString& name) { return name.Compare(".") == 0 || name.Compare("..") == 0; }

}  // namespace

void PackageReceipt::clear() {
  for (auto& [name, file] : received_) {
    if (file.id) digests_.drop(*file.id);
  }
  received_.clear();
  keepDigests_.reset();
}

std::optional<PackageReceipt::FileId> PackageReceipt::fileOpened(int fd) {
  if (!keepDigests_) keepDigests_ = TrustedKeys::fromRegistry().required();
  return *keepDigests_ ? digests_.open(fd) : std::nullopt;
}

void PackageReceipt::fileWritten(FileId id, std::size_t count) { digests_.written(id, count); }

void PackageReceipt::fileReceived(const CString& name, std::optional<FileId> id, bool whole) {
  if (id) digests_.close(*id);
  // A name received again replaces its file on disk, and so its record.
  const auto found = received_.find(name);
  if (found != received_.end()) {
    if (found->second.id) digests_.drop(*found->second.id);
    received_.erase(found);
  }
  received_.emplace(name, Received{id, whole});
}

void PackageReceipt::fileDiscarded(std::optional<FileId> id) {
  if (id) digests_.drop(*id);
}

ReceiptVerdict PackageReceipt::check(const CString& downloadFolder, const CString& version) {
  const TrustedKeys trusted = TrustedKeys::fromRegistry();
  if (!trusted.required()) return ReceiptVerdict{.accepted = true};
  std::string why;
  const auto text = readManifestFile(downloadFolder + kManifestFileName, why);
  if (!text) return refused("the package is not signed: " + why);
  const auto manifest = PackageManifest::parse(*text, why);
  if (!manifest) return refused("the package's manifest cannot be read: " + why);
  if (!trusted.trusts(manifest->key)) {
    return refused("the package is signed by " + manifest->key.text() + ", a key this site does not trust");
  }
  if (!manifest->signatureVerifies()) return refused("the package's signature does not verify");

  std::vector<std::string> problems;
  std::vector<PresentFile> present;
  CFileFind folder;
  for (BOOL more = folder.FindFile(downloadFolder + "*.*"); more;) {
    more = folder.FindNextFile();
    const CString name = folder.GetFileName();
    if (isDots(name) || name.CompareNoCase(kManifestFileName) == 0) continue;
    const auto found = received_.find(name);
    if (folder.IsDirectory() || found == received_.end()) {
      problems.push_back("\"" + std::string(name) + "\" was not received from this console");
      continue;
    }
    std::optional<FileDigest> digest;
    if (found->second.whole && found->second.id) digest = digests_.result(*found->second.id);
    present.push_back(PresentFile{name, digest ? digest->size : 0,
                                  digest ? std::optional(digest->sha256) : std::nullopt});
  }
  for (auto& problem : compareWithManifest(*manifest, present, MatchBy::name, version)) {
    problems.push_back(std::move(problem));
  }
  if (!problems.empty()) return refused("the package is not the one signed: " + describeProblems(problems));
  ReceiptVerdict verdict{.checked = true, .accepted = true, .signer = manifest->key,
                         .files = manifest->files.size()};
  return verdict;
}

}  // namespace brisvane
