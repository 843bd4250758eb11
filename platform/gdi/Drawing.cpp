/*
 * Draws into pictures held in memory. A drawing call locks the handle table, finds its context,
 * converts logical to device coordinates and limits the output to the context's drawable region;
 * adding the context's origin then turns device positions into picture positions. TextOutA goes
 * through ExtTextOutA, which shares drawLine with DrawTextA, and solid areas go through
 * fillDevice. The table's mutex is taken before a picture's, an order new code must keep to avoid
 * deadlock.
 */
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/gdi/Font.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiTable.h"
#include "platform/sync/LastError.h"

// What contexts draw: solid fills, text and copies between pictures.

using platform::Region;
using platform::gdi::ContextObject;
using platform::gdi::GdiTable;

namespace {

GdiTable& table() { return GdiTable::instance(); }

// Fills a rectangle in device coordinates, inside the area. Picture locked.
void fillDevice(ContextObject& dc, const Region& area, const RECT& rect, COLORREF colour) {
  // The region is a list of rectangles, so the fill is cut to each in turn; clipping is done in
  // device coordinates and the origin is added only afterwards.
  for (const auto& piece : area.rects()) {
    const RECT r = platform::intersectRects(piece, rect);
    if (!platform::rectIsEmpty(r)) {
      dc.surface->picture.fill(platform::offsetRect(r, dc.origin.x, dc.origin.y), colour);
    }
  }
}

// Draws one line of text with its first cell's top-left at logical (x, y).
// Picture locked.
void drawLine(ContextObject& dc, const Region& area, std::string_view text, int x, int y) {
  const POINT at = dc.toDevice(x, y);
  // The cell background goes down before the glyphs, which it would otherwise cover; in any other
  // mode the picture shows through between the strokes.
  if (dc.bkMode == OPAQUE) {
    const RECT cells{at.x, at.y, at.x + platform::font::textWidth(text), at.y + platform::font::kCellHeight};
    fillDevice(dc, area, cells, dc.bkColour);
  }
  auto& picture = dc.surface->picture;
  platform::font::forEachPixel(text, at.x, at.y, [&](int px, int py) {
    // Each glyph pixel is tested on its own, so a character that straddles the clip edge is drawn
    // in part.
    if (area.contains(px, py)) {
      picture.set(px + dc.origin.x, py + dc.origin.y, dc.textColour);
    }
  });
}

// A null text is empty whatever the count; a negative count means the text is null-terminated and
// is measured here.
std::string_view textOf(LPCSTR text, int count) {
  if (text == nullptr) {
    return {};
  }
  return count < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(count));
}

// The lines are views into the caller's text, which must outlive them. There is at least one line,
// even for empty text: "a\r\nb\n" gives "a", "b" and "", while single keeps everything, line
// breaks included, in one.
std::vector<std::string_view> linesOf(std::string_view text, bool single) {
  std::vector<std::string_view> lines;
  if (single) {
    lines.push_back(text);
    return lines;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) {
      return lines;
    }
    start = end + 1;
  }
}

}  // namespace

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const int* dx) {
  // Per-character spacing is not supported, so a dx array is refused rather than ignored.
  if (dx != nullptr || (text == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  auto* dc = table().context(hdc);
  if (dc == nullptr) {
    return FALSE;
  }
  // A region of this call's own, so narrowing it below does not alter the context's clipping.
  Region area = dc->drawable();
  std::lock_guard pictureLock(dc->surface->mutex);
  // Needs no text: a call with count 0 and ETO_OPAQUE is a plain rectangle fill, which
  // CDC::FillSolidRect relies on.
  if (rect != nullptr && (options & ETO_OPAQUE)) {
    fillDevice(*dc, area, dc->toDevice(*rect), dc->bkColour);
  }
  if (rect != nullptr && (options & ETO_CLIPPED)) {
    area.intersect(dc->toDevice(*rect));
  }
  if (count > 0) {
    drawLine(*dc, area, std::string_view(text, count), x, y);
  }
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  // Checked before the cast, which would turn -1 into a huge unsigned length.
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutA(hdc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

// Measures all lines first, then either reports the size in rect (DT_CALCRECT) or draws them one
// cell height apart. The result is the height of the text, or 0 on failure.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto lines = linesOf(textOf(text, count), (format & DT_SINGLELINE) != 0);
  int widest = 0;
  for (auto line : lines) {
    widest = std::max(widest, platform::font::textWidth(line));
  }
  const int height = static_cast<int>(lines.size()) * platform::font::kCellHeight;
  // Returns before the context is looked up, so measuring draws nothing and works without a valid
  // handle. Left and top stay as given.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  std::lock_guard lock(table().mutex());
  auto* dc = table().context(hdc);
  if (dc == nullptr) {
    return 0;
  }
  Region area = dc->drawable();
  if (!(format & DT_NOCLIP)) {
    area.intersect(dc->toDevice(*rect));
  }
  int y = rect->top;
  // Vertical alignment applies to single-line text only. With top 10, bottom 50 and a height of
  // 16, DT_VCENTER gives 10 + (40 - 16) / 2 = 22.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      y = rect->top + (rect->bottom - rect->top - height) / 2;
    } else if (format & DT_BOTTOM) {
      y = rect->bottom - height;
    }
  }
  std::lock_guard pictureLock(dc->surface->mutex);
  for (auto line : lines) {
    const int width = platform::font::textWidth(line);
    int x = rect->left;
    if (format & DT_CENTER) {
      // Each line is centred by its own width. One wider than the rectangle starts left of it:
      // width 60 in 0 to 40 gives x = -10, and the overhang is clipped unless DT_NOCLIP is set.
      x = rect->left + (rect->right - rect->left - width) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - width;
    }
    drawLine(*dc, area, line, x, y);
    y += platform::font::kCellHeight;
  }
  return height;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  if (size == nullptr || count < 0 || (text == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    // The lock covers only the handle check; the measurement uses nothing from the context.
    std::lock_guard lock(table().mutex());
    if (table().context(hdc) == nullptr) {
      return FALSE;
    }
  }
  *size = SIZE{platform::font::textWidth(textOf(text, count)), platform::font::kCellHeight};
  return TRUE;
}

// Copies a block between contexts, or fills it with black or white; other raster operations are
// refused.
BOOL BitBlt(HDC hdc, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  if (rop != SRCCOPY && rop != BLACKNESS && rop != WHITENESS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(table().mutex());
  auto* dc = table().context(hdc);
  if (dc == nullptr) {
    return FALSE;
  }
  const POINT to = dc->toDevice(x, y);
  // A negative width or height counts as zero, so the target is empty and nothing is drawn.
  const RECT target{to.x, to.y, to.x + std::max(0, width), to.y + std::max(0, height)};
  const Region area = dc->drawable();
  // Handled before the source is looked up, so these two fills accept a null source.
  if (rop != SRCCOPY) {
    std::lock_guard pictureLock(dc->surface->mutex);
    fillDevice(*dc, area, target, rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255));
    return TRUE;
  }
  auto* src = table().context(source);
  if (src == nullptr) {
    return FALSE;
  }
  // The source block is read whole first, so a copy within one picture is right.
  const POINT from = src->toDevice(sx, sy);
  // Takes its size from the target, so there is no scaling, and is shifted by the source's origin
  // into picture coordinates.
  const RECT block = platform::offsetRect(RECT{from.x, from.y, from.x + (target.right - target.left),
                                               from.y + (target.bottom - target.top)},
                                          src->origin.x, src->origin.y);
  platform::Surface copy;
  std::vector<bool> present;
  {
    // Released at the end of this block, before the destination picture is locked: both contexts
    // may draw on the same surface, whose mutex would then be locked twice.
    std::lock_guard sourceLock(src->surface->mutex);
    const auto& picture = src->surface->picture;
    copy = platform::Surface(block.right - block.left, block.bottom - block.top);
    present.assign(static_cast<std::size_t>(copy.width()) * static_cast<std::size_t>(copy.height()), false);
    for (int j = 0; j < copy.height(); ++j) {
      for (int i = 0; i < copy.width(); ++i) {
        // A block may reach past the source picture. Those pixels stay unmarked in present, and
        // the destination keeps what it had there.
        if (picture.contains(block.left + i, block.top + j)) {
          copy.set(i, j, picture.at(block.left + i, block.top + j));
          present[static_cast<std::size_t>(j) * static_cast<std::size_t>(copy.width()) + static_cast<std::size_t>(i)] = true;
        }
      }
    }
  }
  std::lock_guard pictureLock(dc->surface->mutex);
  auto& picture = dc->surface->picture;
  for (const auto& piece : area.rects()) {
    // Being cut to the target keeps i and j below inside the copy: with target.left 10, px 12
    // reads column 2.
    const RECT r = platform::intersectRects(piece, target);
    for (int py = r.top; py < r.bottom; ++py) {
      for (int px = r.left; px < r.right; ++px) {
        const int i = px - target.left;
        const int j = py - target.top;
        if (present[static_cast<std::size_t>(j) * static_cast<std::size_t>(copy.width()) + static_cast<std::size_t>(i)]) {
          picture.set(px + dc->origin.x, py + dc->origin.y, copy.at(i, j));
        }
      }
    }
  }
  return TRUE;
}
