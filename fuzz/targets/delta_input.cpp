// libFuzzer target: a peer's deltas, signatures and compressed pieces.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkDeltaInput)
