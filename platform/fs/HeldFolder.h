#pragma once

// A folder this process made, held open for many files created in it: each is made
// relative to the held folder, so no path is mapped or looked up again per file and
// no link planted in place of the folder or of a file is ever followed. For the
// site's download folder, where another user of the machine could plant a link.
// Any thread; one HeldFolder is used by one thread at a time.

#include <sys/types.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "platform/Api.h"
#include "platform/sync/UniqueFd.h"

namespace platform {

class BRISVANE_API HeldFolder {
 public:
  // The folder at a Windows path, opened without following a link. None unless it
  // is a real folder owned by this process's user that no one else may write to
  // (errno says why: ELOOP/ENOTDIR for a link or a file, EPERM for another owner
  // or a folder others may write to).
  [[nodiscard]] static std::optional<HeldFolder> open(const char* path);

  // Creates the file `name` (a bare name) in the folder for reading and writing, as a new file
  // of `mode`: whatever stood under that name, a planted link included, is removed
  // first (the entry, never what a link points to). An invalid descriptor and errno
  // on failure; ENOENT once the folder has been removed.
  [[nodiscard]] UniqueFd createFile(const char* name, mode_t mode) const;

  // Opens the regular file `name` for reading and writing as it stands, keeping its
  // bytes; creates it as createFile does when there is none, or when anything but a
  // regular file (a planted link) stands there. errno on failure as createFile.
  [[nodiscard]] UniqueFd openFile(const char* name, mode_t mode) const;
  // Whether a regular file `name` stands in the folder (a link is not one).
  [[nodiscard]] bool holdsFile(const char* name) const;
  // The names of the regular files in the folder, read in one pass; none when the
  // folder cannot be read.
  [[nodiscard]] std::optional<std::unordered_set<std::string>> fileNames() const;
  // Removes the entry `name` (a link itself, never what it points to); true when
  // it is gone.
  bool removeFile(const char* name) const;
  // Puts the folder's entries on the disk (FolderSync.h): false when the disk failed.
  [[nodiscard]] bool sync() const;
  // The folder's descriptor, for calls relative to it; valid while this object lives.
  [[nodiscard]] int descriptor() const { return fd_.get(); }

  // Whether the folder at `path` (not following a link) is still this one.
  [[nodiscard]] bool isAt(const char* path) const;

 private:
  explicit HeldFolder(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace platform
