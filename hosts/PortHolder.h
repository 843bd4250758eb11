#pragma once

// Who holds a TCP port that a listen could not take: a listening socket, or only
// connections (one closing, or another program's outgoing connection, whose local
// port the system picked from its ephemeral range). Read from /proc/net.

#include <optional>
#include <string>
#include <utility>

namespace hosts {

// Whether a socket of this machine (IPv4 or IPv6) listens on the port.
[[nodiscard]] bool someoneListensOn(int port);

// Why a listen on the port found its address in use, in words: another program
// listens on it, or only a connection of this machine holds it.
[[nodiscard]] std::string portInUseWords(int port);

// The range the system takes outgoing connections' local ports from
// (/proc/sys/net/ipv4/ip_local_port_range); none when it cannot be read.
[[nodiscard]] std::optional<std::pair<int, int>> ephemeralPortRange();

}  // namespace hosts
