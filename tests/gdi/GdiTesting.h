#pragma once

// A memory context with a small bitmap selected, for drawing tests pixel by pixel.

#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/SurfaceContext.h"

namespace testsupport {

class MemoryPicture {
 public:
  MemoryPicture(int width, int height) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, width, height);
    stock = SelectObject(dc, bitmap);
  }
  MemoryPicture(const MemoryPicture&) = delete;
  MemoryPicture& operator=(const MemoryPicture&) = delete;
  ~MemoryPicture() {
    SelectObject(dc, stock);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }

  [[nodiscard]] platform::Surface picture() const { return platform::bitmapPicture(bitmap).value(); }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ stock = nullptr;
};

inline constexpr COLORREF kWhite = RGB(255, 255, 255);
inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kBlue = RGB(0, 0, 255);
inline constexpr COLORREF kBlack = RGB(0, 0, 0);

}  // namespace testsupport
