#include "signing/SentFilesCheck.h"

#include "common/Configuration.h"

namespace brisvane {

void SentFilesCheck::sendingInPieces(const CString& name, int fd, PieceDigests digests, unsigned long long taken) {
  if (piecesStandFor(digests, taken, pieceSize())) {
    sent_.emplace_back(name, Sent{std::nullopt, std::move(digests), taken});
    return;
  }
  sending(name, fd);
}

void SentFilesCheck::sending(const CString& name, int fd) {
  if (!background_) background_ = std::make_unique<BackgroundDigests>();
  // Whatever the file holds now is what is being sent; one that cannot be read is
  // reported by problems as not read whole.
  sent_.emplace_back(name, Sent{background_->openWritten(fd, pieceSize()), std::nullopt, 0});
}

std::vector<std::string> SentFilesCheck::problems() {
  std::vector<PresentFile> present;
  present.reserve(sent_.size());
  for (auto& [name, file] : sent_) {
    // The manifest travels beside the files it lists.
    if (name.CompareNoCase(kManifestFileName) == 0) continue;
    if (file.known) {
      present.push_back(*presentByPieces(name, *file.known, file.taken, pieceSize()));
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
