#pragma once

// What CAsyncSocket's calls do alike around the system's call on both backends.
// Internal to the socket service.

#include <algorithm>
#include <cstring>

#include "platform/net/Winsock.h"

namespace platform {

// A send or receive of `length` bytes at `buffer`: false, with the socket error
// set, when the call is to fail before the system is asked.
[[nodiscard]] inline bool bufferCallAllowed(SOCKET socket, const void* buffer, int length) {
  if (socket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return false;
  }
  if (length < 0 || (buffer == nullptr && length > 0)) {
    WSASetLastError(WSAEFAULT);
    return false;
  }
  return true;
}

// The accepted peer's address into the caller's record, cut to its room; its length
// tells the whole.
inline void copyPeerAddress(const sockaddr_in& peer, int peerLength, SOCKADDR* out, int* outLength) {
  if (out != nullptr && outLength != nullptr && *outLength > 0) {
    std::memcpy(out, &peer, static_cast<std::size_t>(std::min(*outLength, peerLength)));
    *outLength = peerLength;
  }
}

}  // namespace platform
