#include "hosts/ShownText.h"

#include <cstdint>

namespace hosts {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point;
// 0 when it is not one (a stray continuation, an overlong form, a surrogate, past
// U+10FFFF or cut short).
std::size_t utf8Sequence(std::string_view text, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1fU, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0fU, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07U, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0U) != 0x80U) return 0;
    point = (point << 6U) | (next & 0x3fU);
  }
  if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return length;
}

// Characters that a terminal acts on rather than shows, or that reorder the line.
bool isControl(char32_t point) {
  return point < 0x20 || point == 0x7f || (point >= 0x80 && point <= 0x9f) || point == 0x200e || point == 0x200f ||
         point == 0x2028 || point == 0x2029 || (point >= 0x202a && point <= 0x202e) ||
         (point >= 0x2066 && point <= 0x2069);
}

void appendEscaped(std::string& shown, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    shown += "\\x";
    shown += kHex[byte >> 4U];
    shown += kHex[byte & 0x0fU];
  }
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view text) {
  char32_t point = 0;
  return text.empty() ? 0 : utf8Sequence(text, point);
}

std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (byte < 0x80) {
      if (isControl(byte)) {
        appendEscaped(shown, text.substr(0, 1));
      } else {
        shown += text[0];
      }
    } else {
      char32_t point = 0;
      length = utf8Sequence(text, point);
      if (length == 0) {
        length = 1;
        appendEscaped(shown, text.substr(0, 1));
      } else if (isControl(point)) {
        appendEscaped(shown, text.substr(0, length));
      } else {
        shown.append(text.substr(0, length));
      }
    }
    text.remove_prefix(length);
  }
  return shown;
}

}  // namespace hosts
