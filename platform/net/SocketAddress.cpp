#include "platform/net/SocketAddress.h"

#if !defined(_WIN32)
#include <arpa/inet.h>
#include <netdb.h>
#endif

#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* info) const noexcept { ::freeaddrinfo(info); }
};

}  // namespace

std::optional<sockaddr_in> resolveIPv4(const char* text, unsigned port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Network byte order: port 80 is stored as the bytes 0x00 0x50, and portOf turns it back.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (text == nullptr || *text == '\0') {
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    return address;
  }
  if (::inet_pton(AF_INET, text, &address.sin_addr) == 1) {
    return address;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // No service is passed, so the results carry no port; only the address is copied from the first
  // one, and the port set above stays.
  if (::getaddrinfo(text, nullptr, &hints, &found) != 0 || found == nullptr) {
    WSASetLastError(WSAHOST_NOT_FOUND);
    return std::nullopt;
  }
  // Frees the whole result list on return, after the copy.
  const std::unique_ptr<addrinfo, AddrInfoFree> owner(found);
  std::memcpy(&address.sin_addr, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr,
              sizeof address.sin_addr);
  return address;
}

std::string dottedText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

unsigned portOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

}  // namespace platform
