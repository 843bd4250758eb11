#include "platform/window/Window.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/window/MessageQueue.h"
#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/WindowTable.h"

// A window's text, fields, relations, visibility, enabled state and focus.

using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

}  // namespace

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!table().find(hwnd)) {
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) {
    return 0;
  }
  buffer[0] = '\0';
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  if (record->remote) {
    std::lock_guard lock(table().mutex());
    const int n = std::min<int>(size - 1, static_cast<int>(record->text.size()));
    std::memcpy(buffer, record->text.data(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  if (record->remote) {
    std::lock_guard lock(table().mutex());
    return static_cast<int>(record->text.size());
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR SetWindowLongA(HWND hwnd, int index, LONG_PTR value) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  LONG_PTR old = 0;
  switch (index) {
    case GWL_ID:
      old = std::exchange(record->id, value);
      break;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(std::exchange(record->style, static_cast<DWORD>(value)));
      break;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(std::exchange(record->exStyle, static_cast<DWORD>(value)));
      break;
    case GWL_USERDATA:
      old = std::exchange(record->userData, value);
      break;
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(std::exchange(record->proc, reinterpret_cast<WNDPROC>(value)));
      break;
    case GWL_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(std::exchange(record->parent, reinterpret_cast<HWND>(value)));
      break;
    default:
      break;
  }
  return old;
}

LONG_PTR GetWindowLongA(HWND hwnd, int index) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  switch (index) {
    case GWL_ID:
      return record->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(record->exStyle);
    case GWL_USERDATA:
      return record->userData;
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(record->proc);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(record->parent);
    default:
      return 0;
  }
}

HWND GetParent(HWND hwnd) {
  auto record = table().find(hwnd);
  return record ? platform::parentOf(*record) : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  if (!table().find(dialog)) {
    return nullptr;
  }
  for (auto& child : table().childrenOf(dialog)) {
    if (platform::idOf(*child) == id) {
      return child->hwnd;
    }
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  auto record = table().find(hwnd);
  return record ? static_cast<int>(platform::idOf(*record)) : 0;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  auto record = table().find(hwnd);
  if (!record) {
    return nullptr;
  }
  if (cmd == GW_CHILD) {
    auto children = table().childrenOf(hwnd);
    return children.empty() ? nullptr : children.front()->hwnd;
  }
  if (cmd == GW_OWNER) {
    return platform::parentOf(*record);
  }
  if (cmd == GW_HWNDNEXT) {
    auto siblings = table().childrenOf(platform::parentOf(*record));
    for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
      if (siblings[i]->hwnd == hwnd) {
        return siblings[i + 1]->hwnd;
      }
    }
  }
  return nullptr;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  auto record = table().find(hwnd);
  while (record) {
    const HWND above = platform::parentOf(*record);
    if (above == nullptr) {
      return FALSE;
    }
    if (above == parent) {
      return TRUE;
    }
    record = table().find(above);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  if (record->remote) {
    if (processId) {
      *processId = record->remote->processId();
    }
    return record->remote->threadId();
  }
  if (processId) {
    *processId = static_cast<DWORD>(::getpid());
  }
  return record->threadId;
}

BOOL ShowWindow(HWND hwnd, int command) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool wasVisible = false;
  if (command == SW_HIDE) {
    platform::uncoverInParent(record);
  }
  {
    std::lock_guard lock(table().mutex());
    wasVisible = (record->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
      record->style &= ~WS_VISIBLE;
    } else {
      record->style |= WS_VISIBLE;
    }
  }
  if (wasVisible != (command != SW_HIDE)) {
    SendMessageA(hwnd, WM_SHOWWINDOW, command != SW_HIDE ? TRUE : FALSE, 0);
    if (command != SW_HIDE) {
      InvalidateRect(hwnd, nullptr, TRUE);
    }
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  auto record = table().find(hwnd);
  while (record) {
    HWND above = nullptr;
    {
      std::lock_guard lock(table().mutex());
      if ((record->style & WS_VISIBLE) == 0) {
        return FALSE;
      }
      if (record->parent == nullptr) {
        return TRUE;
      }
      above = record->parent;
    }
    record = table().find(above);
  }
  return FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool wasDisabled = false;
  {
    std::lock_guard lock(table().mutex());
    wasDisabled = (record->style & WS_DISABLED) != 0;
    if (enable) {
      record->style &= ~WS_DISABLED;
    } else {
      record->style |= WS_DISABLED;
    }
  }
  if (wasDisabled == static_cast<bool>(enable)) {
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  return (record->style & WS_DISABLED) ? FALSE : TRUE;
}

namespace {
thread_local HWND focusWindow = nullptr;
}

HWND SetFocus(HWND hwnd) {
  if (hwnd != nullptr) {
    auto record = table().find(hwnd);
    if (!record || record->threadId != platform::currentThreadId()) {
      return nullptr;
    }
  }
  HWND old = focusWindow;
  if (old == hwnd) {
    return old;
  }
  focusWindow = hwnd;
  if (old != nullptr && table().find(old)) {
    SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr) {
    SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  }
  return old;
}

HWND GetFocus() {
  if (focusWindow != nullptr && !table().find(focusWindow)) {
    focusWindow = nullptr;
  }
  return focusWindow;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  for (auto& record : table().topLevelWindows()) {
    std::lock_guard lock(table().mutex());
    if (className != nullptr && ::strcasecmp(record->className.c_str(), className) != 0) {
      continue;
    }
    if (windowName != nullptr && record->text != windowName) {
      continue;
    }
    return record->hwnd;
  }
  if (className == nullptr && windowName != nullptr) {
    return table().findRemote(windowName);
  }
  return nullptr;
}
