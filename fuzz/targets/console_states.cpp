// libFuzzer target: the console's reading of the site's state packets.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkConsoleStates)
