/*
 * Registers window classes, creates and destroys windows and answers the messages a window
 * procedure passes on. CreateWindowExA fills a table record, binds a waiting CWnd to it and sends
 * WM_NCCREATE and WM_CREATE; a refusal runs the same destroyRecursive that DestroyWindow uses.
 * Text, font and the destroying flag are touched under the table's lock in short blocks, which end
 * before window procedures or notifications run, since those may come back to the table.
 */
#include "platform/window/Window.h"

#include <algorithm>
#include <cstring>

#include "platform/sync/LastError.h"
#include "platform/window/MessageQueue.h"
#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/Paint.h"
#include "platform/window/WindowTable.h"
#include "platform/window/WndObjects.h"
#include "platform/window/Wnd.h"

// Window classes, creation, destruction and the default procedure.

using platform::MessageQueue;
using platform::RecordPtr;
using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

// Copies what it needs under the lock and notifies after letting it go; a child or remote window
// is passed over.
void publishIfTopLevel(const RecordPtr& record) {
  std::string title;
  bool topLevel = false;
  bool exists = false;
  {
    std::lock_guard lock(table().mutex());
    topLevel = record->parent == nullptr && !record->remote;
    title = record->text;
    exists = !record->destroyed;
  }
  if (topLevel) {
    table().notifyTopLevel(record->hwnd, title, exists);
  }
}

void destroyRecursive(const RecordPtr& record) {
  {
    std::lock_guard lock(table().mutex());
    if (record->destroying) {
      return;
    }
    // Set before any message goes out, so a procedure that calls DestroyWindow again from
    // WM_DESTROY returns at once instead of recursing.
    record->destroying = true;
  }
  if (GetFocus() == record->hwnd) {
    SetFocus(nullptr);
  }
  platform::callWindowProc(record, WM_DESTROY, 0, 0);
  // Children go after the parent's WM_DESTROY and before its WM_NCDESTROY, while the parent is
  // still in the table.
  for (auto& child : table().childrenOf(record->hwnd)) {
    destroyRecursive(child);
  }
  // Read before WM_NCDESTROY is sent, so PostNcDestroy goes to this object whatever that handler
  // does to the record. That call comes last, and nothing here touches the object after it.
  CWnd* object = nullptr;
  {
    std::lock_guard lock(table().mutex());
    object = record->object;
  }
  platform::callWindowProc(record, WM_NCDESTROY, 0, 0);
  const bool wasTopLevel = platform::parentOf(*record) == nullptr;
  platform::uncoverInParent(record);
  table().remove(record->hwnd);
  if (wasTopLevel) {
    table().notifyTopLevel(record->hwnd, {}, false);
  }
  if (object != nullptr) {
    object->PostNcDestroy();
  }
}

}  // namespace

WORD RegisterClassA(const WNDCLASSA* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr) {
    return 0;
  }
  platform::WindowClass c{wndClass->lpszClassName, wndClass->lpfnWndProc, wndClass->style, wndClass->hbrBackground};
  return platform::registerWindowClass(c) ? 1 : 0;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wndClass) {
  const auto* c = className ? platform::findWindowClass(className) : nullptr;
  if (c == nullptr || wndClass == nullptr) {
    return FALSE;
  }
  *wndClass = WNDCLASSA{};
  wndClass->style = c->style;
  wndClass->lpfnWndProc = c->proc;
  wndClass->hbrBackground = c->background;
  // Points into the registered class's own string, so the caller gets no copy to free.
  wndClass->lpszClassName = c->name.c_str();
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  auto record = table().find(hwnd);
  if (!record || buffer == nullptr || size <= 0) {
    return 0;
  }
  std::lock_guard lock(table().mutex());
  // Leaves room for the terminator: size 4 and a name of 6 characters copy 3 and return 3.
  const int n = std::min<int>(size - 1, static_cast<int>(record->className.size()));
  std::memcpy(buffer, record->className.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  CWnd* object = platform::takeCreatingObject();
  const auto* windowClass = className ? platform::findWindowClass(className) : nullptr;
  if (windowClass == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  if (parent != nullptr && !table().find(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto queue = MessageQueue::current();
  auto record = table().create([&](platform::WindowRecord& r) {
    r.threadId = queue->threadId();
    r.queue = queue;
    r.className = windowClass->name;
    r.text = windowName ? windowName : "";
    r.style = style;
    r.exStyle = exStyle;
    r.parent = parent;
    // For a child the menu argument carries its control id instead.
    r.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    // A negative size counts as zero: x 10 with width -5 gives left and right both 10.
    r.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    r.proc = windowClass->proc;
    if (object != nullptr) {
      // The object knows its handle before the first message is sent, so its handlers can use it
      // from WM_NCCREATE on.
      object->m_hWnd = r.hwnd;
      r.object = object;
    }
  });
  if (object != nullptr) {
    // The class's procedure becomes the object's default procedure.
    object->SetWindowLong(GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&cwndProcedure));
  }
  CREATESTRUCTA create{param,      instance, menu,      parent,    height, width,
                       y,          x,        static_cast<LONG>(style), windowName, className, exStyle};
  auto lp = reinterpret_cast<LPARAM>(&create);
  // A zero from WM_NCCREATE stops before WM_CREATE is sent. Either refusal still sends WM_DESTROY
  // and WM_NCDESTROY, so a procedure must cope with them when its set-up did not finish.
  if (!platform::callWindowProc(record, WM_NCCREATE, 0, lp) ||
      platform::callWindowProc(record, WM_CREATE, 0, lp) == -1) {
    destroyRecursive(record);
    return nullptr;
  }
  publishIfTopLevel(record);
  if (style & WS_VISIBLE) {
    InvalidateRect(record->hwnd, nullptr, TRUE);
  }
  return record->hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return FALSE;
  }
  // Only the owning thread may destroy, as destroyRecursive calls the window's procedure directly
  // on the current thread.
  if (record->threadId != platform::currentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  destroyRecursive(record);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  // A remote window's record can still be in the table when the window is gone, so the other side
  // is asked.
  return record->remote ? (record->remote->alive() ? TRUE : FALSE) : TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto record = table().find(hwnd);
  if (!record) {
    return 0;
  }
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT: {
      {
        std::lock_guard lock(table().mutex());
        record->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      }
      // Outside the block above, because publishIfTopLevel takes the lock itself.
      publishIfTopLevel(record);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam == 0) {
        return 0;
      }
      std::lock_guard lock(table().mutex());
      const std::size_t n = std::min<std::size_t>(wParam - 1, record->text.size());
      std::memcpy(buffer, record->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(table().mutex());
      return static_cast<LRESULT>(record->text.size());
    }
    case WM_SETFONT: {
      {
        std::lock_guard lock(table().mutex());
        record->font = reinterpret_cast<HFONT>(wParam);
      }
      if (LOWORD(static_cast<DWORD_PTR>(lParam))) {
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(table().mutex());
      return reinterpret_cast<LRESULT>(record->font);
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      if (BeginPaint(hwnd, &paint) != nullptr) {
        EndPaint(hwnd, &paint);
      } else {
        // Without a paint context the region is validated instead, or WM_PAINT would keep coming.
        ValidateRect(hwnd, nullptr);
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return platform::eraseWithClassBackground(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  return proc(hwnd, message, wParam, lParam);
}

