#pragma once

// What a server needs to know of a connection's peer beyond its readiness: that a
// host which vanished is found out (keep-alive probes), how long the peer has sent
// nothing, and whether it has already hung up. Each call asks the kernel about the
// socket at once and never waits; any thread.

#include <chrono>
#include <optional>

#include "platform/Api.h"
#include "platform/net/Winsock.h"

namespace platform {

struct KeepAlive {
  std::chrono::seconds idle;      // silence before the first probe
  std::chrono::seconds interval;  // between probes
  int probes = 0;                 // unanswered probes that end the connection
};

// Turns keep-alive probes on with these intervals. Data left unacknowledged for as
// long as the probes take ends the connection too, so a peer whose host froze in
// the middle of a transfer is found out as one that vanished while idle. False
// when the socket refuses a setting.
BRISVANE_API bool setKeepAlive(SOCKET socket, const KeepAlive& settings);
// The settings in force, none when keep-alive is off or cannot be read.
[[nodiscard]] BRISVANE_API std::optional<KeepAlive> keepAliveOf(SOCKET socket);

// Bounds how long a connect waits on a peer whose link went dead, for a caller that
// tries again by itself: it gives up after `synRetries` unanswered repeats of its
// opening (1, 2, 4... s apart). The kernel's own bound is minutes, its repeats
// backed off to a minute apart: a link that came back would be found that late.
// False when the socket refuses the setting.
BRISVANE_API bool setConnectRetries(SOCKET socket, int synRetries);
// The settings in force (the unacknowledged limit as setKeepAlive sets it), none
// when they cannot be read.
[[nodiscard]] BRISVANE_API std::optional<int> connectRetriesOf(SOCKET socket);
[[nodiscard]] BRISVANE_API std::optional<std::chrono::milliseconds> unacknowledgedLimitOf(SOCKET socket);

// How long ago data last arrived from the peer, as the kernel counts it, whether
// or not it has been read yet; none when the kernel does not say.
[[nodiscard]] BRISVANE_API std::optional<std::chrono::milliseconds> sincePeerLastSent(SOCKET socket);

// The peer has closed its side (or the connection broke) and every byte it sent
// has been read: nothing more can come of the connection.
[[nodiscard]] BRISVANE_API bool peerHasFinished(SOCKET socket);

}  // namespace platform
