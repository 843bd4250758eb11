#pragma once

// A socket that records every notification it gets (kind, error, thread) and can
// react to each through a handler; over CAsyncSocket or CSocket.

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/net/AsyncSocket.h"
#include "platform/net/Socket.h"
#include "platform/sync/Thread.h"

namespace testsupport {

struct Note {
  long kind;
  int error;
  DWORD thread;
};

template <typename Base>
class Noted : public Base {
 public:
  std::vector<Note> notes;
  std::function<void(long kind, int error)> onNote;

  [[nodiscard]] int count(long kind) const {
    return static_cast<int>(std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return n.kind == kind; }));
  }
  [[nodiscard]] std::vector<long> kinds() const {
    std::vector<long> all;
    for (const auto& n : notes) all.push_back(n.kind);
    return all;
  }

 protected:
  void OnReceive(int error) override { note(FD_READ, error); }
  void OnSend(int error) override { note(FD_WRITE, error); }
  void OnOutOfBandData(int error) override { note(FD_OOB, error); }
  void OnAccept(int error) override { note(FD_ACCEPT, error); }
  void OnConnect(int error) override { note(FD_CONNECT, error); }
  void OnClose(int error) override { note(FD_CLOSE, error); }

 private:
  void note(long kind, int error) {
    notes.push_back({kind, error, GetCurrentThreadId()});
    if (onNote) onNote(kind, error);
  }
};

using NotedAsync = Noted<CAsyncSocket>;
using NotedBlocking = Noted<CSocket>;

// The port a socket is bound to.
inline UINT boundPort(CAsyncSocket& socket) {
  CString address;
  UINT port = 0;
  socket.GetSockName(address, port);
  return port;
}

}  // namespace testsupport
