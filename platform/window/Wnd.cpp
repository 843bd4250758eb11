#include "platform/window/Wnd.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/WndObjects.h"

LRESULT cwndProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* object = CWnd::FromHandlePermanent(hwnd);
  if (object == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  MSG current{hwnd, message, wParam, lParam, 0, {}};
  const MSG* previous = std::exchange(object->m_currentMsg, &current);
  const LRESULT result = object->WindowProc(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The object may go with its window (PostNcDestroy deleting it).
    platform::windowGone(hwnd, object);
  } else {
    object->m_currentMsg = previous;
  }
  return result;
}

CWnd::CWnd() = default;

CWnd::~CWnd() {
  if (m_hWnd == nullptr) {
    return;
  }
  if (!m_ownsWindow && m_superProc != nullptr) {
    // A subclassed window lives on with its own procedure.
    UnsubclassWindow();
    return;
  }
  // A window of another thread cannot be destroyed from here: at least let go of it.
  if (!m_ownsWindow || !::DestroyWindow(m_hWnd)) {
    Detach();
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) { return platform::attachedObject(hwnd); }

CWnd* CWnd::FromHandle(HWND hwnd) { return platform::objectOrWrapper(hwnd); }

// Climbs from the parent's window until GetParent gives null and reports that last handle through
// topLevel. The return value is still the parent passed in, not the top window. With a null parent
// both results are null.
CWnd* CWnd::GetSafeOwner(CWnd* parent, HWND* topLevel) {
  CWnd* owner = parent;
  HWND top = owner ? owner->m_hWnd : nullptr;
  while (top != nullptr && ::GetParent(top) != nullptr) {
    top = ::GetParent(top);
  }
  if (topLevel != nullptr) {
    *topLevel = top;
  }
  return owner;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  platform::setCreatingObject(this);
  HWND hwnd = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                                nullptr, param);
  // Empties the slot again, so that a creation which failed early cannot leave this object to be
  // attached to the next window made on the thread.
  platform::takeCreatingObject();
  if (hwnd == nullptr) {
    // The handle may have been set during the first messages of a creation that then failed.
    m_hWnd = nullptr;
    return FALSE;
  }
  m_ownsWindow = true;
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) {
    return FALSE;
  }
  return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::Attach(HWND hwnd) {
  if (!platform::attachObject(hwnd, this)) {
    return FALSE;
  }
  m_hWnd = hwnd;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = std::exchange(m_hWnd, nullptr);
  platform::detachObject(hwnd, this);
  m_ownsWindow = false;
  return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!Attach(hwnd)) {
    return FALSE;
  }
  auto old =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&cwndProcedure)));
  if (old != &cwndProcedure) {
    m_superProc = old;
  }
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  HWND child = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
  return child ? SubclassWindow(child) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) {
    return nullptr;
  }
  ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_superProc));
  m_superProc = nullptr;
  return Detach();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) {
    result = DefWindowProc(message, wParam, lParam);
  }
  return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  const UINT code = HIWORD(wParam);
  const UINT id = LOWORD(wParam);
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
    for (const auto& entry : map->entries) {
      if (entry.message == WM_COMMAND && !entry.anyCode && entry.code == code && entry.id == id) {
        entry.invoke(*this, WM_COMMAND, 0, 0);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *result = 0;
      return TRUE;
    }
    // A plain WM_COMMAND entry takes every command not handled by id.
  }
  for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base ? map->base() : nullptr) {
    for (const auto& entry : map->entries) {
      if (entry.takes(message)) {
        *result = entry.invoke(*this, message, wParam, lParam);
        return TRUE;
      }
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The system's CallWindowProcA answers 0 for no procedure, which would refuse
  // WM_NCCREATE: an object never subclassed has the default procedure.
  if (m_superProc == nullptr) {
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
  }
  return ::CallWindowProcA(m_superProc, m_hWnd, message, wParam, lParam);
}

// Replays the message in progress with its original parameters, whatever the handler has done with
// its own copies. Outside a message there is nothing to replay and the result is 0.
LRESULT CWnd::Default() {
  if (m_currentMsg == nullptr) {
    return 0;
  }
  return DefWindowProc(m_currentMsg->message, m_currentMsg->wParam, m_currentMsg->lParam);
}

// The root of every chain that leads here: no base and no entries, so the searches stop.
const MessageMap* CWnd::GetThisMessageMap() {
  static const MessageMap map{nullptr, {}};
  return &map;
}

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

void CWnd::OnTimer(UINT_PTR) { Default(); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }

int CWnd::GetWindowText(LPSTR buffer, int size) const { return ::GetWindowTextA(m_hWnd, buffer, size); }

// The length leaves out the terminating null and the size passed to the call includes it: for
// "abc" they are 3 and 4. ReleaseBuffer then sets the string's length from the text written.
void CWnd::GetWindowText(CString& text) const {
  const int length = ::GetWindowTextLengthA(m_hWnd);
  char* buffer = text.GetBuffer(length);
  ::GetWindowTextA(m_hWnd, buffer, length + 1);
  text.ReleaseBuffer();
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }

BOOL CWnd::IsWindow() const { return ::IsWindow(m_hWnd); }

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }

BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }

void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }

void CWnd::ScreenToClient(LPRECT rect) const {
  // Treats the rectangle as two points, left/top and right/bottom, and converts each in place.
  auto* corners = reinterpret_cast<POINT*>(rect);
  ::ScreenToClient(m_hWnd, &corners[0]);
  ::ScreenToClient(m_hWnd, &corners[1]);
}

void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

// Turns edges into a size: {10, 20, 110, 50} gives position (10, 20), width 100 and height 30.
void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
  ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }

void CWnd::ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }

void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT rect, void* region, UINT flags) {
#if defined(_WIN32)
  // The system's region handle; the POSIX backend takes the region untyped.
  return ::RedrawWindow(m_hWnd, rect, static_cast<HRGN>(region), flags);
#else
  return ::RedrawWindow(m_hWnd, rect, region, flags);
#endif
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }

BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

void CWnd::SetFont(HFONT font, BOOL redraw) {
  ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw ? 1 : 0, 0));
}

HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0)); }

// Pointer-sized, as the window's procedure and data are on every system.
LONG_PTR CWnd::SetWindowLong(int index, LONG_PTR value) {
  if (index == GWLP_WNDPROC) {
    // Attaching an object keeps the class's procedure as the default one.
    auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(m_hWnd, index, value));
    if (old != &cwndProcedure && reinterpret_cast<WNDPROC>(value) == &cwndProcedure) {
      m_superProc = old;
    }
    return reinterpret_cast<LONG_PTR>(old);
  }
  return ::SetWindowLongPtrA(m_hWnd, index, value);
}

LONG_PTR CWnd::GetWindowLong(int index) const { return ::GetWindowLongPtrA(m_hWnd, index); }

LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR, HBRUSH background, HICON) {
  // One class per style and brush; the name is stable for the process.
  static std::mutex mutex;
  static std::vector<std::unique_ptr<std::string>> names;
  char name[64];
  std::snprintf(name, sizeof name, "Afx:%x:%p", classStyle, static_cast<void*>(background));
  std::lock_guard lock(mutex);
  for (const auto& existing : names) {
    if (*existing == name) {
      return existing->c_str();
    }
  }
  WNDCLASSA windowClass{};
  windowClass.style = classStyle;
  windowClass.lpfnWndProc = &DefWindowProcA;
  windowClass.hbrBackground = background;
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);
  names.push_back(std::make_unique<std::string>(name));
  return names.back()->c_str();
}
