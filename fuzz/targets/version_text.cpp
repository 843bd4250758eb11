// libFuzzer target: version texts.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkVersionText)
