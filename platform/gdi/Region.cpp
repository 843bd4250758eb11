/*
 * Does the rectangle arithmetic behind clipping: an area is a list of half-open rectangles, their
 * right and bottom edges excluded. Intersecting and subtracting both cut pieces with
 * intersectRects, collect the non-empty ones in a fresh list and swap it in at the end. Pieces
 * come from rectangles that were already disjoint, so no merging step is needed to keep them so,
 * but repeated cuts can lengthen the list.
 */
#include "platform/gdi/Region.h"

#include <algorithm>

namespace platform {

bool rectIsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT intersectRects(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // An inverted result becomes all zeros: {0,0,4,4} and {6,0,9,4} give left 6, right 4, hence
  // {0,0,0,0}.
  return rectIsEmpty(r) ? RECT{} : r;
}

RECT offsetRect(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

Region::Region(const RECT& rect) {
  if (!rectIsEmpty(rect)) {
    rects_.push_back(rect);
  }
}

bool Region::contains(int x, int y) const {
  return std::any_of(rects_.begin(), rects_.end(),
                     [&](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

RECT Region::bounds() const {
  if (rects_.empty()) {
    return RECT{};
  }
  // Starts from a real rectangle, since starting from zeros would stretch the bounds to the
  // origin.
  RECT b = rects_.front();
  for (const auto& r : rects_) {
    b = RECT{std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
  }
  return b;
}

void Region::intersect(const RECT& rect) {
  std::vector<RECT> kept;
  for (const auto& r : rects_) {
    const RECT i = intersectRects(r, rect);
    if (!rectIsEmpty(i)) {
      kept.push_back(i);
    }
  }
  rects_ = std::move(kept);
}

void Region::intersect(const Region& other) {
  // Pieces of two sets of disjoint rectangles are disjoint themselves.
  std::vector<RECT> kept;
  for (const auto& a : rects_) {
    for (const auto& b : other.rects_) {
      const RECT i = intersectRects(a, b);
      if (!rectIsEmpty(i)) {
        kept.push_back(i);
      }
    }
  }
  rects_ = std::move(kept);
}

void Region::subtract(const RECT& cut) {
  if (rectIsEmpty(cut)) {
    return;
  }
  std::vector<RECT> kept;
  for (const auto& r : rects_) {
    const RECT i = intersectRects(r, cut);
    if (rectIsEmpty(i)) {
      kept.push_back(r);
      continue;
    }
    // Up to four pieces: the bands above and below the cut, then left and right of it.
    const RECT pieces[] = {
        {r.left, r.top, r.right, i.top},
        {r.left, i.bottom, r.right, r.bottom},
        {r.left, i.top, i.left, i.bottom},
        {i.right, i.top, r.right, i.bottom},
    };
    // {0,0,10,10} cut by {3,3,6,6} leaves {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}. A cut
    // reaching an edge makes the piece there empty, and it is dropped.
    for (const auto& p : pieces) {
      if (!rectIsEmpty(p)) {
        kept.push_back(p);
      }
    }
  }
  rects_ = std::move(kept);
}

void Region::offset(int dx, int dy) {
  for (auto& r : rects_) {
    r = offsetRect(r, dx, dy);
  }
}

}  // namespace platform
