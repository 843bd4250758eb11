#pragma once

// A site's recovery from an update that a crash broke off (see UpdateJournal.h):
// whatever the update's setup started is ended, an interrupted swap of backups is
// settled, and a product that setup or a restore may have left half old and half
// new gets its last good backup back, with its installed version.

#include <optional>

#include "platform/text/String.h"
#include "protocol/UpdateMessages.h"

namespace brisvane {

struct RecoveryOutcome {
  Recovery what = Recovery::Nothing;
  long code = 0;  // of the failed restore
};

// Settles the update that the journal names, if any. Call it before the site
// serves anyone and before each update; nothing is dispatched inside.
RecoveryOutcome recoverUnfinishedUpdate();

// Puts the installed version back as it was before an update: set to `version`, or
// deleted when there was none.
void restoreInstalledVersion(const std::optional<CString>& version);

}  // namespace brisvane
