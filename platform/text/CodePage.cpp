#include "platform/text/CodePage.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/text/CodePageBackend.h"

namespace {

constexpr std::array<UINT, 6> kCodePages{65001, 1252, 932, 936, 949, 950};

UINT codePageFromEnvironment() noexcept {
  const char* value = std::getenv("BRISVANE_CODEPAGE");
  if (value == nullptr) return platform::systemCodePage();
  UINT id = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, id);
  if (error != std::errc{} || rest != end || !platform::isSupportedCodePage(id)) return CP_UTF8;
  return id;
}

// 0 until the environment has been read or a code page set.
std::atomic<UINT> g_activeCodePage{0};

bool inRange(BYTE ch, BYTE low, BYTE high) noexcept { return ch >= low && ch <= high; }

// Expects a real code page number, since CP_ACP would fall to the default. The ranges overlap
// ASCII letters, so the answer has a meaning only for a byte that follows a lead byte.
bool isTrailByte(UINT codePage, BYTE ch) noexcept {
  switch (codePage) {
    case 932:
      return inRange(ch, 0x40, 0x7E) || inRange(ch, 0x80, 0xFC);
    case 936:
      return inRange(ch, 0x40, 0x7E) || inRange(ch, 0x80, 0xFE);
    case 949:
      return inRange(ch, 0x41, 0x5A) || inRange(ch, 0x61, 0x7A) || inRange(ch, 0x81, 0xFE);
    case 950:
      return inRange(ch, 0x40, 0x7E) || inRange(ch, 0xA1, 0xFE);
    default:
      return false;
  }
}

// 0xC0, 0xC1 and 0xF5 upwards start no valid sequence and give 0, like ASCII and stray
// continuation bytes.
std::size_t utf8ContinuationCount(BYTE lead) noexcept {
  if (inRange(lead, 0xC2, 0xDF)) return 1;
  if (inRange(lead, 0xE0, 0xEF)) return 2;
  if (inRange(lead, 0xF0, 0xF4)) return 3;
  return 0;
}

// pos must lie inside the text. Counts the continuation bytes really there: E2 82 AC gives 3, E2
// 82 at the end of the text 2, and E2 41 gives 1, leaving 41 a character of its own.
std::size_t utf8CharLength(std::string_view text, std::size_t pos) noexcept {
  const std::size_t wanted = utf8ContinuationCount(static_cast<BYTE>(text[pos]));
  std::size_t length = 1;
  while (length <= wanted && pos + length < text.size() &&
         (static_cast<BYTE>(text[pos + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// Walks a NUL-terminated text character by character, giving each byte with
// the ASCII letters of single-byte characters folded to lower case, then 0.
class FoldingReader {
 public:
  FoldingReader(const unsigned char* text, UINT codePage) noexcept
      : m_text(text != nullptr ? reinterpret_cast<const char*>(text) : ""), m_codePage(codePage) {}

  unsigned char next() noexcept {
    if (m_pos >= m_text.size()) return 0;
    if (m_remainingInChar == 0) {
      // Measured once at a character start and then counted down, so a trail byte is not taken for
      // a start. In 932 the 41 of 81 41 stays as it is, while a lone 41 becomes 61.
      m_remainingInChar = platform::charLengthAt(m_codePage, m_text, m_pos);
      m_singleByte = m_remainingInChar == 1;
    }
    --m_remainingInChar;
    const auto ch = static_cast<unsigned char>(m_text[m_pos++]);
    if (m_singleByte && ch >= 'A' && ch <= 'Z') return static_cast<unsigned char>(ch - 'A' + 'a');
    return ch;
  }

 private:
  std::string_view m_text;
  UINT m_codePage;
  std::size_t m_pos = 0;
  std::size_t m_remainingInChar = 0;
  bool m_singleByte = true;
};

UINT resolve(UINT codePage) noexcept { return codePage == CP_ACP ? platform::activeCodePage() : codePage; }

}  // namespace

namespace platform {

UINT activeCodePage() noexcept {
  UINT current = g_activeCodePage.load(std::memory_order_acquire);
  if (current != 0) return current;
  UINT expected = 0;
  const UINT fromEnvironment = codePageFromEnvironment();
  // A code page set meanwhile by setActiveCodePage wins over the environment.
  if (g_activeCodePage.compare_exchange_strong(expected, fromEnvironment, std::memory_order_acq_rel)) {
    return fromEnvironment;
  }
  return expected;
}

UINT setActiveCodePage(UINT codePage) noexcept {
  const UINT active = isSupportedCodePage(codePage) ? codePage : CP_UTF8;
  g_activeCodePage.store(active, std::memory_order_release);
  followActiveCodePage(active);
  return active;
}

bool isSupportedCodePage(UINT codePage) noexcept {
  for (const UINT id : kCodePages) {
    if (id == codePage) return true;
  }
  return false;
}

bool isLeadByte(UINT codePage, BYTE ch) noexcept {
  switch (resolve(codePage)) {
    case 932:
      return inRange(ch, 0x81, 0x9F) || inRange(ch, 0xE0, 0xFC);
    case 936:
    case 949:
    case 950:
      return inRange(ch, 0x81, 0xFE);
    default:
      return false;
  }
}

int compareNoCase(const unsigned char* lhs, const unsigned char* rhs, UINT codePage) noexcept {
  FoldingReader left(lhs, codePage);
  FoldingReader right(rhs, codePage);
  for (;;) {
    const unsigned char a = left.next();
    const unsigned char b = right.next();
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

std::size_t charLengthAt(UINT codePage, std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  // An ASCII byte is a character of its own in every code page there is: no lead
  // byte and no UTF-8 start of a longer character lies below 0x80.
  if (static_cast<BYTE>(text[pos]) < 0x80) return 1;
  codePage = resolve(codePage);
  if (codePage == CP_UTF8) return utf8CharLength(text, pos);
  if (isLeadByte(codePage, static_cast<BYTE>(text[pos])) && pos + 1 < text.size() &&
      isTrailByte(codePage, static_cast<BYTE>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

std::size_t charLengthAt(std::string_view text, std::size_t pos) noexcept {
  return charLengthAt(activeCodePage(), text, pos);
}

}  // namespace platform
