// CAsyncSocket's file calls on Windows: the system moves no file bytes into a
// socket for a C runtime descriptor, so they are copied through a buffer, the
// receive's kept by the socket.

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/net/AsyncSocket.h"

namespace {

constexpr int kCopyBytes = 64 << 10;
constexpr int kReceiveCopyBytes = 256 << 10;

bool socketCallRefused(SOCKET socket, int fileDescriptor, int count) {
  if (socket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return true;
  }
  if (fileDescriptor < 0 || count < 0) {
    WSASetLastError(WSAEINVAL);
    return true;
  }
  return false;
}

}  // namespace

int CAsyncSocket::SendFromFile(int fileDescriptor, int nCount) {
  if (socketCallRefused(m_hSocket, fileDescriptor, nCount)) {
    return SOCKET_ERROR;
  }
  if (nCount == 0) {
    return 0;
  }
  std::vector<char> buffer(static_cast<std::size_t>(std::min(nCount, kCopyBytes)));
  const int got = _read(fileDescriptor, buffer.data(), static_cast<unsigned>(buffer.size()));
  if (got <= 0) {
    return 0;
  }
  const int sent = CAsyncSocket::Send(buffer.data(), got);
  // The file's position goes back to the first byte that did not go.
  const int unsent = sent == SOCKET_ERROR ? got : got - sent;
  if (unsent > 0) {
    const int error = WSAGetLastError();
    (void)_lseeki64(fileDescriptor, -static_cast<long long>(unsent), SEEK_CUR);
    WSASetLastError(error);
  }
  return sent;
}

int CAsyncSocket::ReceiveToFile(int fileDescriptor, int nCount, int* fileError) {
  if (fileError != nullptr) {
    *fileError = 0;
  }
  if (socketCallRefused(m_hSocket, fileDescriptor, nCount)) {
    return SOCKET_ERROR;
  }
  // The socket's buffer, kept: a receiving socket fills it over and over.
  if (!copyBuffer_) {
    copyBuffer_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kReceiveCopyBytes));
  }
  char* const buffer = copyBuffer_.get();
  const int result = CAsyncSocket::Receive(buffer, std::min(nCount, kReceiveCopyBytes));
  for (int written = 0; written < result;) {
    const int put = _write(fileDescriptor, buffer + written, static_cast<unsigned>(result - written));
    if (put <= 0) {
      if (fileError != nullptr) {
        *fileError = put == 0 ? ENOSPC : errno;
      }
      break;
    }
    written += put;
  }
  return result;
}
