// libFuzzer target: the registry command's arguments.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkRegCommand)
