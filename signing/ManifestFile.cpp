/*
 * Reads and replaces the manifest file through host paths. Reading checks the open file's type and
 * size before allocating for it; writing goes through a temporary neighbour that is renamed into
 * place.
 */
#include "signing/ManifestFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs/PathMapping.h"
#include "platform/sync/UniqueFd.h"
#include "signing/HostFileIo.h"
#include "signing/PackageManifest.h"

namespace brisvane {

std::optional<std::string> readManifestFile(const CString& path, std::string& why, bool* missing) {
  const std::string host = platform::toHostPath(std::string_view(path));
  const platform::UniqueFd file(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Taken from the open descriptor, so type and size belong to the very file that is read below.
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    why = errno == ENOENT ? "there is no " + std::string(kManifestFileName)
                          : "its manifest cannot be opened: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode) || static_cast<unsigned long long>(status.st_size) > kManifestSizeLimit) {
    why = "its manifest is not a plain file of at most " + std::to_string(kManifestSizeLimit >> 20) + " MiB";
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file got shorter since fstat; the incomplete count is refused below.
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done != text.size()) {
    why = "its manifest cannot be read whole";
    return std::nullopt;
  }
  return text;
}

bool writeManifestFile(const CString& path, const std::string& text, std::string& why) {
  const std::string host = platform::toHostPath(std::string_view(path));
  // In the same folder, so the rename stays within one file system. A leftover from an earlier run
  // is removed first, as O_EXCL would fail on it.
  const std::string fresh = host + ".new";
  ::unlink(fresh.c_str());
  const platform::UniqueFd file(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  // The order matters: the data is synced before the rename gives it the manifest's name, and a
  // failed step skips those after it.
  const bool written = static_cast<bool>(file) && ::fchmod(file.get(), 0644) == 0 &&
                       writeAll(file.get(), text.data(), text.size()) && ::fsync(file.get()) == 0 &&
                       ::rename(fresh.c_str(), host.c_str()) == 0;
  if (!written) {
    // Composed before the unlink, which may change errno.
    why = "the manifest cannot be written to " + host + ": " + std::strerror(errno);
    ::unlink(fresh.c_str());
  }
  return written;
}

}  // namespace brisvane
