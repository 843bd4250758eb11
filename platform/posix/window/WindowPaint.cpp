#include "platform/window/Window.h"

#include <algorithm>

#include "platform/window/MessageQueue.h"
#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/WindowTable.h"

// Update regions and the requests that paint them.

using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  auto record = table().find(hwnd);
  if (!record || record->remote) {
    return FALSE;
  }
  {
    std::lock_guard lock(table().mutex());
    const RECT client{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
    RECT r = rect ? *rect : client;
    if (record->updatePending) {
      const RECT& u = record->updateRect;
      r = RECT{std::min(r.left, u.left), std::min(r.top, u.top), std::max(r.right, u.right), std::max(r.bottom, u.bottom)};
    }
    record->updateRect = r;
    record->updatePending = true;
    record->erasePending = record->erasePending || erase;
  }
  if (auto queue = record->queue.lock()) {
    queue->wake();
  }
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  record->updatePending = false;
  record->erasePending = false;
  record->updateRect = RECT{};
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  if (rect) {
    *rect = record->updatePending ? record->updateRect : RECT{};
  }
  return record->updatePending ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool pending = false;
  {
    std::lock_guard lock(table().mutex());
    pending = record->updatePending;
  }
  if (pending) {
    SendMessageA(hwnd, WM_PAINT, 0, 0);
  }
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
  if (!table().find(hwnd)) {
    return FALSE;
  }
  if (flags & RDW_INVALIDATE) {
    InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
  }
  if (flags & RDW_VALIDATE) {
    ValidateRect(hwnd, rect);
  }
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(hwnd);
  }
  return TRUE;
}


namespace platform {

void uncoverInParent(const RecordPtr& record) {
  HWND parent = nullptr;
  RECT place{};
  {
    std::lock_guard lock(table().mutex());
    if (!(record->style & WS_VISIBLE)) {
      return;
    }
    parent = record->parent;
    place = record->rect;
  }
  if (parent != nullptr) {
    InvalidateRect(parent, &place, TRUE);
  }
}

}  // namespace platform
