#pragma once

// How fast the console's connection carries bytes, as the policy of delta/ needs it:
// what the kernel's view of the connection lets through, its congestion window over
// its smoothed round trip. Read right after the transaction opens, when the connection
// has carried only a few packets: a first window is a lower bound of a slow link and
// far above anything the delta work could outrun on a loopback or a fast LAN, which
// is all the choice needs. BRISVANE_LINK_RATE (bytes a second) stands in for the
// measure when set, for a link the operator knows or a test. Any thread.

namespace brisvane {

// Bytes a second; 0 when nothing can be told (the policy then takes the link as slow).
[[nodiscard]] double measuredLinkRate(int socketFd);

}  // namespace brisvane
