// libFuzzer target: the folder dialog's path checks.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkFolderPath)
