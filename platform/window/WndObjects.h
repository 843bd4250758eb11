#pragma once

// Which CWnd object a window has: the class library's one touch of the window
// service's internals, kept by each backend (the POSIX one in its window table, the
// Windows one in a table of its own beside the system's windows). Internal to the
// window service; on the thread that owns the window unless said otherwise.

#include "platform/WinTypes.h"

class CWnd;

namespace platform {

// Any thread: the object attached to a window; null for none or an unknown window.
[[nodiscard]] CWnd* attachedObject(HWND hwnd);
// The attached object, else a wrapper object (made on first use) that lives as long
// as the window; null for a null or unknown window.
[[nodiscard]] CWnd* objectOrWrapper(HWND hwnd);
// False when the window is unknown or has another object attached.
[[nodiscard]] bool attachObject(HWND hwnd, CWnd* object);
// Lets go of the object if it is the one attached.
void detachObject(HWND hwnd, const CWnd* object);
// After the object's window has handled WM_NCDESTROY: lets go of the object, clears
// its handle and calls its PostNcDestroy, unless the backend has done so already.
void windowGone(HWND hwnd, CWnd* object);

// The CWnd being created on this thread: CreateWindowExA attaches it to the new window
// before the first message, so the object sees WM_NCCREATE and WM_CREATE, and routes
// the window's messages to it (the class's procedure becoming its default one).
void setCreatingObject(CWnd* object);
CWnd* takeCreatingObject();

}  // namespace platform
