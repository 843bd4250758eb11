#pragma once

// The record of one published top-level window: a small file in the machine's
// windows folder that tells other processes the window's title, its owner, and the
// owner's message endpoint (a socket in the same folder).
//
// Files are written whole under a temporary name and renamed into place, so a
// reader never sees half a record. Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"
#include "platform/window/shared/ProcessIdentity.h"

namespace platform {

struct Publication {
  ProcessIdentity owner;
  DWORD threadId = 0;        // the window's thread in its process
  std::uint64_t window = 0;  // the window's handle value in its process
  std::string endpoint;      // the file name of the owner's endpoint, in the same folder
  std::string title;

  // Records are bounded: a file above this size is not a publication.
  static constexpr std::size_t kMaxSize = 64 * 1024;
  static constexpr std::string_view kSuffix = ".window";

  // "<pid>-<handle>.window": one file per window of a process.
  [[nodiscard]] std::string fileName() const;
  [[nodiscard]] std::string serialize() const;
  [[nodiscard]] static std::optional<Publication> parse(std::string_view text);
};

// A name that can only be a file of the folder itself: no separator, not "." or "..".
[[nodiscard]] bool isBareFileName(std::string_view name);

// Writes the record into `folder` (mode 0600), replacing an earlier one of the window.
[[nodiscard]] bool writePublication(const std::string& folder, const Publication& publication);
// Reads a record; none when the file is missing, too large or not a record.
[[nodiscard]] std::optional<Publication> readPublication(const std::string& path);

// Creates the windows folder with mode 0700, or makes an existing one of ours
// private. False when it cannot be made, is not a folder, or belongs to another user.
[[nodiscard]] bool preparePrivateFolder(const std::string& folder);

}  // namespace platform
