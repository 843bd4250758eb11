#pragma once

// A file of a folder that the site's session holds open (platform::HeldFolder), so
// that nothing is written through a link planted as the folder or as the file. The
// folder is opened at `path` when it is not held yet or was removed since, and made
// first when it is missing: once per package session, not for every file. Used by
// the session's thread.

#include <sys/types.h>

#include <optional>

#include "platform/fs/HeldFolder.h"
#include "platform/sync/UniqueFd.h"

namespace brisvane {

enum class FileStart {
  Afresh,     // a new, empty file, whatever stood under its name
  KeepBytes,  // the regular file already there as it is, else a new one
};

[[nodiscard]] platform::UniqueFd fileInHeldFolder(std::optional<platform::HeldFolder>& folder, const char* path,
                                                  const char* name, mode_t mode, FileStart start);

}  // namespace brisvane
