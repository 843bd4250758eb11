// libFuzzer target: version files, as a package folder's "version.txt".

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkVersionFile)
