/*
 * Reads and changes the rectangle each table record holds. Rectangles are stored relative to the
 * parent, so screen positions come from adding up the ancestors' corners, and the coordinate
 * conversions build on GetWindowRect for this. SetWindowPos fills in the parts its flags keep and
 * hands over to MoveWindow, the one place here that writes a record's rectangle.
 */
#include "platform/window/Window.h"

#include <algorithm>

#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/WindowTable.h"

// Where windows are and how large: rectangles, moves and coordinate conversions.

using platform::RecordPtr;
using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

// Called with the table's lock held.
RECT screenRect(const RecordPtr& record) {
  RECT r = record->rect;
  HWND parent = record->parent;
  // A parent at left 100 turns a child's 10 to 60 into 110 to 160. The walk stops where find
  // yields no record, as above a top-level window.
  while (auto p = table().find(parent)) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
    parent = p->parent;
  }
  return r;
}

}  // namespace

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  auto record = table().find(hwnd);
  if (!record || rect == nullptr) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  *rect = screenRect(record);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  auto record = table().find(hwnd);
  if (!record || rect == nullptr) {
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  *rect = RECT{0, 0, record->rect.right - record->rect.left, record->rect.bottom - record->rect.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  auto record = table().find(hwnd);
  if (!record) {
    return FALSE;
  }
  bool resized = false;
  if (repaint) {
    // Before the rectangle changes, since it is the old place that the parent must paint again.
    platform::uncoverInParent(record);
  }
  {
    std::lock_guard lock(table().mutex());
    const RECT next{x, y, x + std::max(0, width), y + std::max(0, height)};
    resized = (next.right - next.left) != (record->rect.right - record->rect.left) ||
              (next.bottom - next.top) != (record->rect.bottom - record->rect.top);
    record->rect = next;
  }
  if (resized) {
    // Sent only for a new size, not for a plain move, and with the lock released because the
    // procedure may call back into these functions.
    SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(std::max(0, width)), static_cast<WORD>(std::max(0, height))));
  }
  if (repaint) {
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  auto record = table().find(hwnd);
  RECT local;
  {
    std::lock_guard lock(table().mutex());
    local = record->rect;
  }
  // Kept values come from the parent-relative rectangle, which is what MoveWindow stores; the
  // screen one would shift a child.
  if (flags & SWP_NOMOVE) {
    x = local.left;
    y = local.top;
  }
  if (flags & SWP_NOSIZE) {
    cx = local.right - local.left;
    cy = local.bottom - local.top;
  }
  return MoveWindow(hwnd, x, y, cx, cy, TRUE);
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  RECT r{};
  if (point == nullptr || !GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  point->x -= r.left;
  point->y -= r.top;
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  RECT r{};
  if (point == nullptr || !GetWindowRect(hwnd, &r)) {
    return FALSE;
  }
  point->x += r.left;
  point->y += r.top;
  return TRUE;
}

