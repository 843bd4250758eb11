#pragma once

// The site's store of unfinished transfers (kResumeFolder): a folder per package,
// named by its manifest (PieceList.h) in hex, holding that package's files as far as
// their pieces came. A transfer of the extension that names its manifest writes its
// pieces there, not into the download folder; when the package is whole, its folder
// becomes the download folder in one rename. A transfer broken off, by its console,
// the link, the site's stop or a power cut, leaves its folder for the next push of
// the same package, which alone may use it: the bytes count again only once they
// are on the disk and match the piece digests of that push (PieceReceiver).
//
// Bounded: a folder not used for longer than the age goes, and while the store
// holds more than its size the folder used longest ago goes first. Anything else
// found in the store (a file, a link, a folder of another name) goes too.
// Used by the site's session thread; the calls block on the disk.

#include <chrono>
#include <optional>
#include <string>

#include "common/Configuration.h"
#include "platform/fs/HeldFolder.h"
#include "platform/text/String.h"
#include "signing/Sha256.h"

namespace brisvane {

class ResumeStore {
 public:
  struct Limits {
    unsigned long long bytes = kDefaultResumeBytes;  // 0: nothing is kept
    std::chrono::seconds age = std::chrono::hours(kDefaultResumeHours);
  };
  explicit ResumeStore(Limits limits) : limits_(limits) {}

  [[nodiscard]] bool enabled() const { return limits_.bytes > 0; }
  // The package's folder (a Windows path, no trailing separator).
  [[nodiscard]] static CString entryPath(const Sha256Digest& manifest);
  // The package's folder, made when missing and held open, counted as used now;
  // whatever is beyond the limits goes first. None when the store is disabled or
  // cannot be made (the transfer then goes into the download folder as without it).
  [[nodiscard]] std::optional<platform::HeldFolder> open(const Sha256Digest& manifest) const;
  // The package arrived whole: its folder becomes the download folder, which must
  // be missing or empty. False when it cannot.
  [[nodiscard]] static bool moveToDownload(const Sha256Digest& manifest);
  // A whole package that was not installed goes back into the store.
  void moveFromDownload(const Sha256Digest& manifest) const;
  // Applies the limits now; `used` is counted as used now.
  void prune(const std::optional<Sha256Digest>& used = std::nullopt) const;

 private:
  Limits limits_;
};

}  // namespace brisvane
