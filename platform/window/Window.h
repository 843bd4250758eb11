#pragma once

// Windows and messages.
//
// A window is owned by the thread that created it; each thread has a message
// queue of its own. The loop every host runs:
//
//   MSG msg;
//   while (GetMessageA(&msg, nullptr, 0, 0) > 0) {   // sent messages are handled inside
//     TranslateMessage(&msg);
//     DispatchMessageA(&msg);                         // calls the window's procedure
//   }
//
// Every wait of this loop, of SendMessageA, MsgWaitForMultipleObjects and of every
// other loop that waits while messages may arrive is the queue's one wait,
// platform::waitOnQueue in platform/window/Pump.h: what runs inside a wait is said there.
//
// Delivery order within one queue: messages sent from other threads first (always
// handled inside GetMessageA, PeekMessageA, SendMessageA's wait and every pumping
// wait, never returned), then posted messages in order, then WM_QUIT once the posted
// ones are gone, then WM_PAINT for a window with an update region, then WM_TIMER.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

// The window calls: the system's on Windows.
#if !defined(_WIN32)
#include "platform/posix/window/Window.h"
#endif
