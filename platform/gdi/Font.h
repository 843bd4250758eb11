#pragma once

// The built-in font, the only one there is: a bitmap font of our own, the same on
// every machine, so that a picture with text in it is too.
//
// Every character takes a cell of kCellWidth x kCellHeight pixels: a 5 x 9 glyph
// (7 rows above the baseline, 2 below) with one blank column on its right and one
// blank row above it. Printable ASCII (0x20 to 0x7E) has its own glyph; any other
// character, as the active code page cuts the text (a double-byte pair, a UTF-8
// sequence), is drawn as a box of the same width.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Api.h"

namespace platform::font {

inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 10;
inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphRows = 9;

// One row a byte, the leftmost pixel in bit 4.
using Glyph = std::array<std::uint8_t, kGlyphRows>;

// The glyph of one character (its bytes, as cut by the active code page).
[[nodiscard]] BRISVANE_API const Glyph& glyphOf(std::string_view character);
[[nodiscard]] BRISVANE_API const Glyph& boxGlyph();

// The number of cells the text takes: its characters in the active code page.
[[nodiscard]] BRISVANE_API int characterCount(std::string_view text);
[[nodiscard]] inline int textWidth(std::string_view text) { return characterCount(text) * kCellWidth; }

// Calls `pixel` for every set pixel of the text drawn with its cell's top-left at
// (x, y).
BRISVANE_API void forEachPixel(std::string_view text, int x, int y, const std::function<void(int, int)>& pixel);

}  // namespace platform::font
