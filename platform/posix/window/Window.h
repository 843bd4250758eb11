#pragma once

// The window and message calls, for the POSIX backend: a window is a handle in a
// process-wide table (platform/window/WindowTable.h), owned by the thread that
// created it; each thread gets a message queue on first use.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/posix/window/Messages.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

// Window classes. Class names compare without regard to case.
BRISVANE_API WORD RegisterClassA(const WNDCLASSA* wndClass);
BRISVANE_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wndClass);
BRISVANE_API int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// Creation and destruction; both on the thread that owns (or will own) the window.
// WM_NCCREATE and WM_CREATE are sent before CreateWindowExA returns; DestroyWindow
// sends WM_DESTROY and WM_NCDESTROY to the window and its children.
BRISVANE_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                  int x, int y, int width, int height, HWND parent, HMENU menu,
                                  HINSTANCE instance, LPVOID param);
BRISVANE_API BOOL DestroyWindow(HWND hwnd);
BRISVANE_API BOOL IsWindow(HWND hwnd);

// Message procedures.
BRISVANE_API LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BRISVANE_API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// SendMessageA: to a window of the calling thread, calls its procedure at once. To a
// window of another thread, queues the message, wakes that thread and blocks until the
// result is back, handling messages sent to the calling thread meanwhile, so two
// threads that send to each other do not deadlock. Returns 0 for an unknown window or
// one whose thread ends before answering.
BRISVANE_API LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageA, but gives up once `timeout` milliseconds have passed without an
// answer (a window of another thread or process that does not handle its messages):
// then 0, and the message may still be handled later. Nonzero when answered, with
// the handler's result in *result; otherwise *result holds no answer (the system
// clears it, this backend leaves it).
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
BRISVANE_API LRESULT SendMessageTimeoutA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                                         UINT timeout, DWORD_PTR* result);
// Posting never blocks; any thread may post.
BRISVANE_API BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BRISVANE_API BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BRISVANE_API void PostQuitMessage(int exitCode);

// The calling thread's queue. GetMessageA blocks (handling sent messages) until a
// message for the filter arrives; it returns 0 for WM_QUIT, -1 for a bad window filter.
// A window filter of null takes every message of the thread; a range of 0, 0 every
// number. PeekMessageA handles sent messages and never blocks.
BRISVANE_API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BRISVANE_API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BRISVANE_API BOOL TranslateMessage(const MSG* msg);
BRISVANE_API LRESULT DispatchMessageA(const MSG* msg);
// Blocks until the calling thread's queue holds something to handle. Sent messages
// are handled inside.
BRISVANE_API BOOL WaitMessage();
// Waits for one of the handles or for the calling thread's queue (WAIT_OBJECT_0 +
// count). The queue counts while it holds anything to handle: callers remove what
// they peek. Sent messages are handled inside. Blocks in the kernel until then or the
// time-out (WAIT_TIMEOUT).
BRISVANE_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                             DWORD milliseconds, DWORD wakeMask);
BRISVANE_API DWORD GetQueueStatus(UINT flags);

// Timers post WM_TIMER to the window's queue (or call the procedure) each time the
// interval has passed; they belong to the window's thread.
BRISVANE_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BRISVANE_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Window text travels through WM_SETTEXT and WM_GETTEXT.
BRISVANE_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
BRISVANE_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
BRISVANE_API int GetWindowTextLengthA(HWND hwnd);

// Window data.
BRISVANE_API LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value);
BRISVANE_API LONG_PTR GetWindowLongA(HWND hwnd, int index);
// The system's names for pointer-sized window data (GWLP_*): here the same calls,
// whose values are pointer-sized already.
inline LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongA(hwnd, index, value); }
inline LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetWindowLongA(hwnd, index); }
BRISVANE_API HWND GetParent(HWND hwnd);
BRISVANE_API HWND GetDlgItem(HWND dialog, int id);
BRISVANE_API int GetDlgCtrlID(HWND hwnd);
BRISVANE_API HWND GetWindow(HWND hwnd, UINT cmd);
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
BRISVANE_API BOOL IsChild(HWND parent, HWND hwnd);
BRISVANE_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// Geometry. A top-level window's position is in screen coordinates, a child's in its
// parent's client coordinates; the client area is the whole window.
BRISVANE_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BRISVANE_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
BRISVANE_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BRISVANE_API BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
BRISVANE_API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
BRISVANE_API BOOL ClientToScreen(HWND hwnd, LPPOINT point);

// State.
BRISVANE_API BOOL ShowWindow(HWND hwnd, int command);
BRISVANE_API BOOL IsWindowVisible(HWND hwnd);
BRISVANE_API BOOL EnableWindow(HWND hwnd, BOOL enable);
BRISVANE_API BOOL IsWindowEnabled(HWND hwnd);
// Focus is per thread; SetFocus sends WM_KILLFOCUS and WM_SETFOCUS.
BRISVANE_API HWND SetFocus(HWND hwnd);
BRISVANE_API HWND GetFocus();

// Painting: an update region per window; WM_PAINT comes when the queue is otherwise
// empty, or at once from UpdateWindow and RDW_UPDATENOW.
BRISVANE_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BRISVANE_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
BRISVANE_API BOOL UpdateWindow(HWND hwnd);
BRISVANE_API BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags);
BRISVANE_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);

// Top-level windows by title (class null matches any class): this process's, and
// once publishing has started (platform/window/shared/Publishing.h) those of the
// machine's other processes too.
BRISVANE_API HWND FindWindowA(LPCSTR className, LPCSTR windowName);
