/*
 * Works out where a window draws: it walks from the window up to its top-level window, adds up the
 * offsets, clips the window to its ancestors and returns the result with the top-level picture.
 * The table's lock is held throughout, and the picture's own lock is taken inside it only while
 * the size is checked and adjusted.
 */
#include "platform/posix/window/WindowCanvas.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/Colour.h"

namespace platform {

namespace {

// What a window shows before anything has painted it.
constexpr COLORREF kBlank = RGB(255, 255, 255);

RECT sizeOf(const WindowRecord& record) {
  return RECT{0, 0, record.rect.right - record.rect.left, record.rect.bottom - record.rect.top};
}

// Called with the table's lock held.
void fitPicture(WindowRecord& top) {
  const RECT size = sizeOf(top);
  const int width = std::clamp<int>(size.right, 0, kLargestSurfaceSide);
  const int height = std::clamp<int>(size.bottom, 0, kLargestSurfaceSide);
  if (!top.surface) {
    top.surface = std::make_shared<SharedSurface>();
  }
  std::lock_guard lock(top.surface->mutex);
  if (top.surface->picture.width() != width || top.surface->picture.height() != height) {
    top.surface->picture.resize(width, height, kBlank);
  }
}

}  // namespace

std::optional<WindowCanvas> canvasOf(const RecordPtr& record, Children children) {
  auto& table = WindowTable::instance();
  std::lock_guard lock(table.mutex());
  if (record->remote || record->destroyed) {
    return std::nullopt;
  }
  // The window and its ancestors, the top-level window last.
  std::vector<RecordPtr> chain{record};
  bool shown = true;
  // A window's own WS_VISIBLE is tested only while it has a parent, so the flag of the top-level
  // window does not empty the region.
  while (chain.back()->parent != nullptr) {
    if (!(chain.back()->style & WS_VISIBLE)) {
      shown = false;
    }
    auto parent = table.find(chain.back()->parent);
    if (!parent) {
      break;
    }
    chain.push_back(parent);
  }
  // Each window's client (0, 0) in the top-level picture, from the top down.
  std::vector<POINT> offsets(chain.size(), POINT{0, 0});
  // The last entry stays (0, 0). A child at (10, 20) holding a grandchild at (5, 5) gives the
  // grandchild (15, 25).
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    offsets[i] = POINT{offsets[i + 1].x + chain[i]->rect.left, offsets[i + 1].y + chain[i]->rect.top};
  }
  Region visible;
  if (shown) {
    visible = Region(offsetRect(sizeOf(*record), offsets[0].x, offsets[0].y));
    for (std::size_t i = 1; i < chain.size(); ++i) {
      visible.intersect(offsetRect(sizeOf(*chain[i]), offsets[i].x, offsets[i].y));
    }
    if (children == Children::Excluded) {
      for (const auto& child : table.childrenOf(record->hwnd)) {
        if (child->style & WS_VISIBLE) {
          visible.subtract(offsetRect(child->rect, offsets[0].x, offsets[0].y));
        }
      }
    }
  }
  // The clipping was done in picture coordinates; the canvas promises the window's own.
  visible.offset(-offsets[0].x, -offsets[0].y);
  fitPicture(*chain.back());
  return WindowCanvas{chain.back()->surface, offsets[0], std::move(visible)};
}

}  // namespace platform
