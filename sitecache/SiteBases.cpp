#include "sitecache/SiteBases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "delta/FileSource.h"
#include "delta/Signature.h"
#include "sitecache/HashedCopy.h"
#include "sitecache/InstalledFiles.h"

namespace brisvane {

namespace {

// Empties the output for the next candidate, or for the file received whole.
bool emptied(int out) { return ::ftruncate(out, 0) == 0 && ::lseek(out, 0, SEEK_SET) == 0; }

bool copiedAsWanted(int from, const WantedFile& wanted, int out) {
  if (from < 0 || !emptied(out)) return false;
  if (copyIfMatches(from, wanted.digest, out)) return true;
  (void)emptied(out);
  return false;
}

}  // namespace

platform::UniqueFd SiteBases::openInstalled(std::string_view name) const {
  if (!product_) return {};
  const std::optional<std::string> path = findInstalledFile(*product_, name);
  if (!path) return {};
  platform::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return fd;
}

bool SiteBases::copyHeld(const WantedFile& wanted, int out) const {
  if (cache_ != nullptr) {
    if (const std::optional<CachedFile> kept = cache_->findByDigest(wanted.digest)) {
      if (copiedAsWanted(cache_->openFile(*kept).get(), wanted, out)) return true;
    }
  }
  // An installed file of the name and the length is read for its digest only then.
  const platform::UniqueFd installed = openInstalled(wanted.name);
  if (!installed || delta::fileSize(installed.get()) != wanted.digest.size) {
    (void)emptied(out);
    return false;
  }
  return copiedAsWanted(installed.get(), wanted, out);
}

std::optional<DeltaBase> SiteBases::baseFor(std::string_view name) const {
  DeltaBase base;
  if (cache_ != nullptr) {
    if (const std::optional<CachedFile> kept = cache_->findByName(name)) base.fd = cache_->openFile(*kept);
  }
  if (!base.fd) {
    base.fd = openInstalled(name);
    base.from = DeltaBase::From::Installed;
  }
  if (!base.fd) return std::nullopt;
  const std::optional<std::uint64_t> size = delta::fileSize(base.fd.get());
  if (!size) return std::nullopt;
  base.size = *size;
  // The signature reads the file from its start; the patch later reads it with pread.
  if (::lseek(base.fd.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::optional<std::vector<unsigned char>> signature = delta::makeFileSignature(base.fd.get());
  if (!signature) return std::nullopt;
  base.signature = std::move(*signature);
  return base;
}

}  // namespace brisvane
