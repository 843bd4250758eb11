// libFuzzer target: the property-list text form.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkPropertyList)
