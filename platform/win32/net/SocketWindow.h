#pragma once

// The hidden socket window of a thread, on Windows. Winsock posts each notification
// of a socket there (WSAAsyncSelect); dispatching it, in whatever loop or pumping
// wait the thread runs, calls the socket's OnReceive, OnSend, OnOutOfBandData,
// OnAccept, OnConnect or OnClose on that thread. A notification that reaches a
// window other than the socket's (a blocking call on another thread borrowed the
// socket for its wait, or the socket was handed on) is passed on to the socket's.

#include "platform/WinTypes.h"

namespace platform {

// The private message: wParam the socket, lParam WSAMAKESELECTREPLY(kind, error).
inline constexpr UINT kSocketNotificationMessage = WM_USER + 0x7000;

// The calling thread's socket window, made on first use; it goes with the thread.
[[nodiscard]] HWND currentSocketWindow();
// The socket window of another thread, or null when that thread has none.
[[nodiscard]] HWND socketWindowOfThread(DWORD threadId);

// For a blocking call: when msg is a notification of the socket of one of `kinds`,
// takes note of what it says (a connect's outcome) and returns true; the message
// must then not be dispatched.
[[nodiscard]] bool takeOwnNotification(const MSG& msg, SOCKET socket, long kinds);

}  // namespace platform
