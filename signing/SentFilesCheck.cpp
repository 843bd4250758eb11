#include "signing/SentFilesCheck.h"

#include "common/Configuration.h"

namespace brisvane {

void SentFilesCheck::sending(const CString& name, int fd) {
  readBack(name, fd);
}

void SentFilesCheck::sendingInPieces(const CString& name, int fd, const PieceDigests& digests,
                                     unsigned long long taken) {
  if (auto known = presentByPieces(name, digests, taken, pieceSize())) {
    // A name sent again replaces its file on the site, and so its record here.
    sent_.insert_or_assign(name, Sent{std::nullopt, std::move(known)});
    return;
  }
  readBack(name, fd);
}

void SentFilesCheck::readBack(const CString& name, int fd) {
  if (!background_) background_ = std::make_unique<BackgroundDigests>();
  if (const auto found = sent_.find(name); found != sent_.end() && found->second.digests) {
    background_->drop(*found->second.digests);
  }
  // Whatever the file holds now is what is being sent; one that cannot be read is
  // reported by problems as not read whole.
  sent_.insert_or_assign(name, Sent{background_->openWritten(fd, pieceSize()), std::nullopt});
}

std::vector<std::string> SentFilesCheck::problems() {
  std::vector<PresentFile> present;
  present.reserve(sent_.size());
  for (auto& [name, file] : sent_) {
    // The manifest travels beside the files it lists.
    if (name.CompareNoCase(kManifestFileName) == 0) continue;
    if (file.known) {
      present.push_back(*file.known);
      continue;
    }
    PresentFile read{name};
    if (file.digests && pieceSize() == 0) {
      if (const auto digest = background_->result(*file.digests)) {
        read.size = digest->size;
        read.sha256 = digest->sha256;
      }
    } else if (file.digests) {
      if (auto pieces = background_->pieces(*file.digests)) {
        read.size = pieces->size;
        read.pieces = std::move(pieces->pieces);
      }
    }
    present.push_back(std::move(read));
  }
  return compareWithManifest(*manifest_, present, MatchBy::name, manifest_->version);
}

}  // namespace brisvane
