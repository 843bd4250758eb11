#pragma once

// Files a site creates in its download folder (kDownloadFolder) while a package
// arrives, whichever way their bytes come. Each is made relative to the folder the
// session holds open for its files, so no path is mapped per file and nothing is
// written through a link planted as the folder or as the file.

#include <optional>

#include "platform/fs/HeldFolder.h"
#include "platform/sync/UniqueFd.h"
#include "platform/text/String.h"

namespace brisvane {

// Creates the bare name `entry` anew in the download folder for writing (a program's
// name executable, as it would be on the platform): whatever stood under that name is
// replaced. `folder` is the session's held download folder: opened here when empty,
// and made and opened again when it has gone; kept for the session's next files.
// Invalid (errno set) when the folder cannot be made or held, or the file made.
[[nodiscard]] platform::UniqueFd createDownloadFile(std::optional<platform::HeldFolder>& folder, const CString& entry);

// The entry a received name is written to: the name itself, or, for a name received
// before in this session (`receivedBefore`) perhaps in another case, the name of the
// file already there, since on the platform both are one file.
[[nodiscard]] CString downloadEntryName(const CString& name, bool receivedBefore);

}  // namespace brisvane
