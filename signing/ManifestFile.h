#pragma once

// The manifest file on disk, by Windows or host path. Neither call follows a link
// at the manifest's own place. Any thread.

#include <optional>
#include <string>

#include "platform/text/String.h"

namespace brisvane {

// The file's text; none, and why, when it is missing (then missing is set, when
// given), not a plain file, unreadable or longer than kManifestSizeLimit.
[[nodiscard]] std::optional<std::string> readManifestFile(const CString& path, std::string& why,
                                                          bool* missing = nullptr);
// Writes the text beside the file and then puts it in its place, so a reader sees
// the old manifest or the new one, never a part.
bool writeManifestFile(const CString& path, const std::string& text, std::string& why);

}  // namespace brisvane
