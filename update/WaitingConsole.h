#pragma once

// A console that connected while the site serves another, held for a moment to
// learn which package it pushes: its version question is answered as any other
// console's, and the opening of its transaction (200) is handed to the session,
// which either lets it take the session over (the same package, named by its
// manifest) or turns it away as busy. A console that says anything else first, or
// does not open within kTakeOverPatienceMs, is turned away as busy too.
//
// Owns its connection and a hidden window for its notifications; used by the
// session's thread. Its reads pump that thread's messages, so the session under
// way goes on meanwhile. Never destroyed inside its own handlers: the session
// retires it and destroys it later.

#include <functional>

#include "parse/Parse.h"
#include "platform/window/Wnd.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

// Long enough for a console to read its package for the piece lists it names.
inline constexpr UINT kTakeOverPatienceMs = 60 * 1000;

class WaitingConsole : public CWnd {
 public:
  struct Callbacks {
    std::function<void(CParse& reply)> versionReply;  // fills the 101
    std::function<void(WaitingConsole&)> opened;      // its 200 came: opening() holds it
    std::function<void(WaitingConsole&)> ended;       // turned away or gone: retire it
  };
  explicit WaitingConsole(Callbacks callbacks);
  WaitingConsole(const WaitingConsole&) = delete;
  WaitingConsole& operator=(const WaitingConsole&) = delete;
  ~WaitingConsole() override;

  // Takes the connection waiting on the listening socket: false when none was.
  bool accept(CBlockingSocket& listener);
  [[nodiscard]] const CString& address() const { return address_; }
  // The opening of its transaction, once opened() was called; the caller may take
  // its blocks (the record then holds none).
  [[nodiscard]] Network_Packet& opening() { return opening_; }
  // Gives its connection up to the session, which attaches it.
  [[nodiscard]] SOCKET release();
  // Turns it away: packet 108, then the connection ends.
  void refuse();

 protected:
  const MessageMap* GetMessageMap() const override;
  long OnReceive(UINT wParam, long lParam);
  long OnClose(UINT wParam, long lParam);
  void OnTimer(UINT id);

 private:
  void finish();

  Callbacks callbacks_;
  CBlockingSocket socket_;
  CString address_;
  Network_Packet opening_{};
  bool versionAnswered_ = false;
  bool done_ = false;
  bool endSaid_ = false;
};

}  // namespace brisvane
