#pragma once

// IPv4 addresses as the socket classes take and give them: dotted text or a host
// name, and a port.

#include "platform/net/Winsock.h"

#include <optional>
#include <string>

namespace platform {

// The address for text and port: null or empty text is any local address; dotted
// text is taken as it is; anything else is looked up as a host name (the machine's
// own names and the hosts file: "localhost"). Empty when the name is unknown, with
// the socket error set to WSAHOST_NOT_FOUND. Blocks while a name is looked up.
[[nodiscard]] std::optional<sockaddr_in> resolveIPv4(const char* text, unsigned port);

// Dotted text and port of an address.
[[nodiscard]] std::string dottedText(const sockaddr_in& address);
[[nodiscard]] unsigned portOf(const sockaddr_in& address);

}  // namespace platform
