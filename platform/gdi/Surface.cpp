/*
 * Keeps a picture in one array, row after row, and cuts coordinates down to what lies inside it.
 * Single pixels are tested one by one, while fill and crop clamp their rectangle first. Crop and
 * resize copy through at and set into a second surface.
 */
#include "platform/gdi/Surface.h"

#include <algorithm>

namespace platform {

Surface::Surface(int width, int height, COLORREF fill)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

COLORREF Surface::at(int x, int y) const {
  if (!contains(x, y)) {
    return 0;
  }
  // With a width of 10, the pixel (3, 2) is at 2 * 10 + 3 = 23.
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Surface::set(int x, int y, COLORREF colour) {
  if (contains(x, y)) {
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
  }
}

void Surface::fill(const RECT& rect, COLORREF colour) {
  const int left = std::max<int>(0, rect.left);
  const int right = std::min<int>(width_, rect.right);
  const int top = std::max<int>(0, rect.top);
  const int bottom = std::min<int>(height_, rect.bottom);
  for (int y = top; y < bottom; ++y) {
    auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width_;
    // A rectangle from -8 to -2 clamps to left 0, right -2; the max makes that an empty range
    // instead of one ending before it starts.
    std::fill(row + left, row + std::max(left, right), colour);
  }
}

Surface Surface::crop(const RECT& rect) const {
  const int left = std::max<int>(0, rect.left);
  const int top = std::max<int>(0, rect.top);
  const int right = std::min<int>(width_, rect.right);
  const int bottom = std::min<int>(height_, rect.bottom);
  // A rectangle outside the picture gives a negative size here, which the constructor turns into
  // 0.
  Surface out(right - left, bottom - top);
  for (int y = 0; y < out.height_; ++y) {
    for (int x = 0; x < out.width_; ++x) {
      out.set(x, y, at(left + x, top + y));
    }
  }
  return out;
}

void Surface::resize(int width, int height, COLORREF fill) {
  // Built apart because a new width moves the index of pixels in every row after the first.
  Surface next(width, height, fill);
  const int w = std::min(width_, next.width_);
  const int h = std::min(height_, next.height_);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      next.set(x, y, at(x, y));
    }
  }
  *this = std::move(next);
}

}  // namespace platform
