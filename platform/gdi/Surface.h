#pragma once

// A picture: width x height pixels of 32 bits, each a COLORREF (0x00BBGGRR), row by
// row from the top. Windows and bitmaps draw into one; PNG files are written from one.
// A surface is a value; whoever shares one between threads locks it.

#include <cstdint>
#include <vector>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

class BRISVANE_API Surface {
 public:
  Surface() = default;
  // Filled with `fill`; a negative size counts as 0.
  Surface(int width, int height, COLORREF fill = 0);

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  // Outside the picture: reads give 0 and writes do nothing.
  [[nodiscard]] COLORREF at(int x, int y) const;
  void set(int x, int y, COLORREF colour);
  void fill(const RECT& rect, COLORREF colour);
  // The part of the picture under rect (clipped to it), as a picture of its own.
  [[nodiscard]] Surface crop(const RECT& rect) const;
  // Gives the picture a new size, keeping what stays inside, filling the rest.
  void resize(int width, int height, COLORREF fill);

  [[nodiscard]] const std::vector<COLORREF>& pixels() const { return pixels_; }
  bool operator==(const Surface&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<COLORREF> pixels_;
};

// The largest side a surface may have: larger requests are refused as out of memory.
inline constexpr int kLargestSurfaceSide = 8192;

}  // namespace platform
