#pragma once

// An area of a picture as a list of rectangles that do not overlap: what the clip
// regions, the visible part of a window and its update area are made of. Empty
// rectangles are never kept. A value; any thread.

#include <vector>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

[[nodiscard]] BRISVANE_API bool rectIsEmpty(const RECT& r);
[[nodiscard]] BRISVANE_API RECT intersectRects(const RECT& a, const RECT& b);
[[nodiscard]] BRISVANE_API RECT offsetRect(RECT r, int dx, int dy);

class BRISVANE_API Region {
 public:
  Region() = default;
  explicit Region(const RECT& rect);

  [[nodiscard]] bool empty() const { return rects_.empty(); }
  [[nodiscard]] const std::vector<RECT>& rects() const { return rects_; }
  [[nodiscard]] bool contains(int x, int y) const;
  // The smallest rectangle holding the whole area; empty for an empty region.
  [[nodiscard]] RECT bounds() const;

  void intersect(const RECT& rect);
  void intersect(const Region& other);
  void subtract(const RECT& rect);
  void offset(int dx, int dy);

 private:
  std::vector<RECT> rects_;
};

}  // namespace platform
