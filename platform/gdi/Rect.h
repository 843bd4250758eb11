#pragma once

// CPoint, CSize and CRect: the class library's value types over POINT, SIZE and RECT.
// A CRect converts to LPRECT and LPCRECT, so it goes wherever the calls take one.

#include "platform/WinTypes.h"

class CPoint : public POINT {
 public:
  constexpr CPoint() : POINT{0, 0} {}
  constexpr CPoint(int px, int py) : POINT{px, py} {}
  constexpr CPoint(POINT p) : POINT(p) {}  // NOLINT: implicit, as on the platform.
  constexpr bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
};

class CSize : public SIZE {
 public:
  constexpr CSize() : SIZE{0, 0} {}
  constexpr CSize(int w, int h) : SIZE{w, h} {}
  constexpr bool operator==(const CSize& other) const { return cx == other.cx && cy == other.cy; }
};

class CRect : public RECT {
 public:
  constexpr CRect() : RECT{0, 0, 0, 0} {}
  constexpr CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  constexpr CRect(const RECT& r) : RECT(r) {}  // NOLINT: implicit, as on the platform.
  constexpr CRect(const RECT* r) : RECT(r ? *r : RECT{}) {}  // NOLINT

  [[nodiscard]] constexpr int Width() const { return right - left; }
  [[nodiscard]] constexpr int Height() const { return bottom - top; }
  [[nodiscard]] constexpr CSize Size() const { return CSize(Width(), Height()); }
  [[nodiscard]] constexpr CPoint TopLeft() const { return CPoint(left, top); }
  [[nodiscard]] constexpr CPoint BottomRight() const { return CPoint(right, bottom); }
  [[nodiscard]] constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  [[nodiscard]] constexpr bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  constexpr void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
  constexpr void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  constexpr bool operator==(const CRect& other) const {
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
  }

  operator LPRECT() { return this; }               // NOLINT: implicit, as on the platform.
  operator LPCRECT() const { return this; }        // NOLINT
};
