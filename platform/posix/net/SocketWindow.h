#pragma once

// The hidden socket window of a thread. The poller posts each notification there;
// dispatching it (in whatever loop or pumping wait the thread runs) calls the
// socket's OnReceive, OnSend, OnOutOfBandData, OnAccept, OnConnect or OnClose on
// that thread. A notification that reaches a thread which no longer owns the
// socket is passed on to the owner's window.

#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

namespace platform {

// The private message: wParam the link id, lParam MAKELONG(kind, error).
inline constexpr UINT kSocketNotificationMessage = WM_USER + 0x7000;

// The calling thread's socket window, made on first use; it goes with the thread.
[[nodiscard]] HWND currentSocketWindow();
// The socket window of another thread, or null when that thread has none.
[[nodiscard]] HWND socketWindowOfThread(DWORD threadId);

// Any thread: posts one notification; false when the window is gone.
bool postSocketNotification(HWND window, std::uint64_t linkId, long kind, int error);

// For a blocking call: when msg is a notification of the link of one of `kinds`,
// marks it taken (the kind may be posted again once armed) and returns true; the
// message must then not be dispatched.
[[nodiscard]] bool takeOwnNotification(const MSG& msg, std::uint64_t linkId, long kinds);

}  // namespace platform
