#pragma once

// What a push that spoke deltas sent of each file and in total, said as the push's
// lines and, with --json, as its events ("file-transfer" per file, "transfer-total" for the whole).

#include "hosts/PushOutput.h"
#include "module/Brisvane.h"

namespace hosts {

// Says nothing when the push did not speak deltas (every file went as it always has).
void sayWhatWasSent(const CUpdateTransacation& session, PushOutput& output);

}  // namespace hosts
