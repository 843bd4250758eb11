// What CAsyncSocket does alike on every system; the rest is each backend's
// (platform/posix/net, platform/win32/net).

#include "platform/net/AsyncSocket.h"

#include "platform/net/SocketAddress.h"

BOOL CAsyncSocket::Connect(LPCSTR lpszHostAddress, UINT nHostPort) {
  if (lpszHostAddress == nullptr || *lpszHostAddress == '\0') {
    WSASetLastError(WSAEINVAL);
    return FALSE;
  }
  const auto address = platform::resolveIPv4(lpszHostAddress, nHostPort);
  if (!address) {
    return FALSE;
  }
  return Connect(reinterpret_cast<const SOCKADDR*>(&*address), sizeof *address);
}

// Both overloads end in the virtual ConnectHelper, so a derived class changes the two by
// overriding that one method.
BOOL CAsyncSocket::Connect(const SOCKADDR* lpSockAddr, int nSockAddrLen) {
  return ConnectHelper(lpSockAddr, nSockAddrLen);
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog) {
  if (m_hSocket == INVALID_SOCKET) {
    WSASetLastError(WSAENOTSOCK);
    return FALSE;
  }
  // The platform's listen: the system's on Windows, the POSIX backend's elsewhere.
  return ::listen(m_hSocket, nConnectionBacklog) == 0 ? TRUE : FALSE;
}

int CAsyncSocket::GetLastError() { return WSAGetLastError(); }

void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnClose(int) {}
