#pragma once

// Calls the handler of a notification kind on its socket: the one way a backend's
// socket window reaches CAsyncSocket's protected handlers. Internal to the
// socket service.

#include "platform/net/AsyncSocket.h"

namespace platform {

struct SocketNotifier {
  static void deliver(CAsyncSocket& socket, long kind, int error) {
    switch (kind) {
      case FD_READ: socket.OnReceive(error); break;
      case FD_WRITE: socket.OnSend(error); break;
      case FD_OOB: socket.OnOutOfBandData(error); break;
      case FD_ACCEPT: socket.OnAccept(error); break;
      case FD_CONNECT: socket.OnConnect(error); break;
      case FD_CLOSE: socket.OnClose(error); break;
      default: break;
    }
  }
};

}  // namespace platform
