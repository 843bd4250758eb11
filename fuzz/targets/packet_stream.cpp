// libFuzzer target: the packet reader, as the site reads a peer's stream.

#include "fuzz/checks/FuzzChecks.h"
#include "fuzz/targets/Target.h"

BRISVANE_FUZZ_TARGET(fuzzchecks::checkPacketStream)
