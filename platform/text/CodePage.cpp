#include "platform/text/CodePage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct CodePageInfo {
  UINT id;
  const char* iconvName;
};

constexpr std::array<CodePageInfo, 6> kCodePages{{
    {65001, "UTF-8"},
    {1252, "CP1252"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
}};

const CodePageInfo* findCodePage(UINT id) noexcept {
  for (const CodePageInfo& info : kCodePages) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

UINT codePageFromEnvironment() noexcept {
  const char* value = std::getenv("BRISVANE_CODEPAGE");
  if (value == nullptr) return CP_UTF8;
  UINT id = 0;
  const char* end = value + std::strlen(value);
  const auto [rest, error] = std::from_chars(value, end, id);
  if (error != std::errc{} || rest != end || findCodePage(id) == nullptr) return CP_UTF8;
  return id;
}

// 0 until the environment has been read or a code page set.
std::atomic<UINT> g_activeCodePage{0};

bool inRange(BYTE ch, BYTE low, BYTE high) noexcept { return ch >= low && ch <= high; }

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

std::size_t utf8ContinuationCount(BYTE lead) noexcept {
  if (inRange(lead, 0xC2, 0xDF)) return 1;
  if (inRange(lead, 0xE0, 0xEF)) return 2;
  if (inRange(lead, 0xF0, 0xF4)) return 3;
  return 0;
}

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

struct IconvCloser {
  void operator()(iconv_t handle) const noexcept { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

UINT resolve(UINT codePage) noexcept { return codePage == CP_ACP ? GetACP() : codePage; }

}  // namespace

UINT GetACP() noexcept {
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

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE ch) noexcept {
  switch (resolve(codePage)) {
    case 932:
      return inRange(ch, 0x81, 0x9F) || inRange(ch, 0xE0, 0xFC);
    case 936:
    case 949:
    case 950:
      return inRange(ch, 0x81, 0xFE);
    default:
      return FALSE;
  }
}

BOOL IsDBCSLeadByte(BYTE ch) noexcept { return IsDBCSLeadByteEx(GetACP(), ch); }

int _ismbblead(unsigned int ch) noexcept {
  return ch <= 0xFF && IsDBCSLeadByte(static_cast<BYTE>(ch)) ? 1 : 0;
}

int _mbscmp(const unsigned char* lhs, const unsigned char* rhs) noexcept {
  const unsigned char* empty = reinterpret_cast<const unsigned char*>("");
  const int result = std::strcmp(reinterpret_cast<const char*>(lhs != nullptr ? lhs : empty),
                                 reinterpret_cast<const char*>(rhs != nullptr ? rhs : empty));
  return (result > 0) - (result < 0);
}

int _mbsicmp(const unsigned char* lhs, const unsigned char* rhs) noexcept {
  const UINT codePage = GetACP();
  FoldingReader left(lhs, codePage);
  FoldingReader right(rhs, codePage);
  for (;;) {
    const unsigned char a = left.next();
    const unsigned char b = right.next();
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

namespace platform {

UINT setActiveCodePage(UINT codePage) noexcept {
  const UINT active = isSupportedCodePage(codePage) ? codePage : CP_UTF8;
  g_activeCodePage.store(active, std::memory_order_release);
  return active;
}

bool isSupportedCodePage(UINT codePage) noexcept { return findCodePage(codePage) != nullptr; }

std::size_t charLengthAt(UINT codePage, std::string_view text, std::size_t pos) noexcept {
  if (pos >= text.size()) return 0;
  // An ASCII byte is a character of its own in every code page there is: no lead
  // byte and no UTF-8 start of a longer character lies below 0x80.
  if (static_cast<BYTE>(text[pos]) < 0x80) return 1;
  codePage = resolve(codePage);
  if (codePage == CP_UTF8) return utf8CharLength(text, pos);
  if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[pos])) && pos + 1 < text.size() &&
      isTrailByte(codePage, static_cast<BYTE>(text[pos + 1]))) {
    return 2;
  }
  return 1;
}

std::size_t charLengthAt(std::string_view text, std::size_t pos) noexcept {
  return charLengthAt(GetACP(), text, pos);
}

std::optional<std::string> convertText(std::string_view text, UINT fromCp, UINT toCp) {
  const CodePageInfo* from = findCodePage(resolve(fromCp));
  const CodePageInfo* to = findCodePage(resolve(toCp));
  if (from == nullptr || to == nullptr) return std::nullopt;
  IconvHandle converter(iconv_open(to->iconvName, from->iconvName));
  if (converter.get() == reinterpret_cast<iconv_t>(-1)) {
    converter.release();
    return std::nullopt;
  }

  std::string output(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());  // iconv's signature; it does not write the input.
  std::size_t inLeft = text.size();
  std::size_t written = 0;
  // Convert all the input, then flush; grow the output whenever iconv runs out of room.
  bool flushed = false;
  while (!flushed) {
    char* out = output.data() + written;
    std::size_t outLeft = output.size() - written;
    const bool converting = inLeft > 0;
    const std::size_t result = converting ? iconv(converter.get(), &in, &inLeft, &out, &outLeft)
                                          : iconv(converter.get(), nullptr, nullptr, &out, &outLeft);
    written = output.size() - outLeft;
    if (result == static_cast<std::size_t>(-1)) {
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: invalid or truncated input.
      output.resize(output.size() * 2);
      continue;
    }
    flushed = !converting;
  }
  output.resize(written);
  return output;
}

}  // namespace platform
