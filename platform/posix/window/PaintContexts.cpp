#include "platform/gdi/Gdi.h"
#include "platform/gdi/SurfaceContext.h"
#include "platform/window/Paint.h"
#include "platform/window/Window.h"
#include "platform/posix/window/WindowCanvas.h"
#include "platform/window/WindowTable.h"

// The contexts that draw on windows: BeginPaint's and GetDC's.

using platform::WindowTable;

namespace {

WindowTable& table() { return WindowTable::instance(); }

RECT clientOf(const platform::WindowRecord& record) {
  return RECT{0, 0, record.rect.right - record.rect.left, record.rect.bottom - record.rect.top};
}

}  // namespace

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  auto record = table().find(hwnd);
  if (!record || record->remote || paint == nullptr) {
    return nullptr;
  }
  RECT update{};
  bool erase = false;
  {
    std::lock_guard lock(table().mutex());
    if (record->updatePending) {
      update = platform::intersectRects(record->updateRect, clientOf(*record));
    }
    erase = record->erasePending;
    record->updatePending = false;
    record->erasePending = false;
    record->updateRect = RECT{};
  }
  auto canvas = platform::canvasOf(record, platform::Children::Excluded);
  if (!canvas) {
    return nullptr;
  }
  canvas->visible.intersect(update);
  HDC hdc = platform::openSurfaceContext(canvas->surface, canvas->origin, std::move(canvas->visible));
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  paint->rcPaint = update;
  if (erase) {
    paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  }
  return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) {
    return FALSE;
  }
  DeleteDC(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  auto record = table().find(hwnd);
  if (!record) {
    return nullptr;
  }
  auto canvas = platform::canvasOf(record, platform::Children::Excluded);
  if (!canvas) {
    return nullptr;
  }
  return platform::openSurfaceContext(canvas->surface, canvas->origin, std::move(canvas->visible));
}

int ReleaseDC(HWND, HDC hdc) { return DeleteDC(hdc) ? 1 : 0; }

namespace platform {

// DefWindowProcA's WM_ERASEBKGND: the class's background when it names a system
// colour.
LRESULT eraseWithClassBackground(HWND hwnd, HDC hdc) {
  auto record = table().find(hwnd);
  const auto* windowClass = record ? findWindowClass(record->className) : nullptr;
  const auto index = windowClass ? reinterpret_cast<std::uintptr_t>(windowClass->background) : 0;
  if (index == 0 || index > COLOR_INFOBK + 1) {
    return 0;
  }
  RECT box{};
  if (GetClipBox(hdc, &box) == ERROR) {
    return 0;
  }
  const COLORREF previous = SetBkColor(hdc, GetSysColor(static_cast<int>(index - 1)));
  ExtTextOutA(hdc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(hdc, previous);
  return 1;
}

}  // namespace platform
