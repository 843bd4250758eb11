#include "platform/text/String.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text/CodePage.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A std::string_view must not be built from a null pointer. Methods that take their argument
// through here treat null as the empty text.
std::string_view viewOf(const char* text) noexcept { return text != nullptr ? std::string_view(text) : std::string_view(); }

const unsigned char* bytesOf(const char* text) noexcept { return reinterpret_cast<const unsigned char*>(text); }

int toInt(std::size_t value) noexcept { return static_cast<int>(value); }

// A position into text, clamped to [0, size].
std::size_t clampedIndex(int index, std::size_t size) noexcept {
  // Negative values are caught before the cast: -1 as std::size_t would be huge and clamp to the
  // end instead of the start.
  if (index <= 0) return 0;
  return std::min(static_cast<std::size_t>(index), size);
}

// The characters of a text in the active code page.
class CharWalker {
 public:
  explicit CharWalker(std::string_view text) noexcept : m_text(text), m_codePage(platform::activeCodePage()) {}

  [[nodiscard]] std::size_t lengthAt(std::size_t pos) const noexcept {
    // ASCII, a character of its own in every code page, without the call.
    if (pos < m_text.size() && static_cast<unsigned char>(m_text[pos]) < 0x80) return 1;
    return platform::charLengthAt(m_codePage, m_text, pos);
  }
  [[nodiscard]] std::string_view charAt(std::size_t pos) const noexcept { return m_text.substr(pos, lengthAt(pos)); }

  // True when the count bytes from pos (a character start) end on a character boundary.
  [[nodiscard]] bool endsOnBoundary(std::size_t pos, std::size_t count) const noexcept {
    // end must not pass the end of the text: lengthAt is 0 there, and the walk below would never
    // reach it. The loop condition in find ensures this.
    const std::size_t end = pos + count;
    while (pos < end) pos += lengthAt(pos);
    return pos == end;
  }

  // The first whole-character occurrence of sub at or after start (a character start).
  [[nodiscard]] std::size_t find(std::string_view sub, std::size_t start) const noexcept {
    if (sub.empty()) return start <= m_text.size() ? start : npos;
    // Bytes that are nowhere cannot be there as characters: no walk needed.
    if (m_text.find(sub, start) == npos) return npos;
    for (std::size_t pos = start; pos + sub.size() <= m_text.size(); pos += lengthAt(pos)) {
      if (m_text.compare(pos, sub.size(), sub) == 0 && endsOnBoundary(pos, sub.size())) return pos;
    }
    return npos;
  }

 private:
  std::string_view m_text;
  UINT m_codePage;
};

// The size test makes a double-byte character differ from ch even when one of its bytes equals it.
bool isSingle(std::string_view character, char ch) noexcept { return character.size() == 1 && character[0] == ch; }

// Knows six ASCII characters only; a double-byte space, such as 81 40 in 932, is not trimmed.
bool isWhiteSpace(std::string_view character) noexcept {
  if (character.size() != 1) return false;
  switch (character[0]) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

// Whether character is one of the whole characters of charSet.
bool inCharSet(std::string_view character, std::string_view charSet) noexcept {
  const CharWalker set(charSet);
  for (std::size_t pos = 0; pos < charSet.size(); pos += set.lengthAt(pos)) {
    // Whole characters are compared, so a letter in the text does not match a trail byte of the
    // same value inside the set.
    if (set.charAt(pos) == character) return true;
  }
  return false;
}

// The byte length of the leading characters that satisfy keep.
template <typename Predicate>
std::size_t leadingSpan(std::string_view text, Predicate keep) {
  // Stops at the first character that keep refuses, and gives the full size when there is none.
  const CharWalker walker(text);
  std::size_t pos = 0;
  while (pos < text.size() && keep(walker.charAt(pos))) pos += walker.lengthAt(pos);
  return pos;
}

// The start of the trailing run of characters that satisfy drop. The text is
// walked from the front, since a trail byte cannot be told from the back.
template <typename Predicate>
std::size_t trailingRunStart(std::string_view text, Predicate drop) {
  const CharWalker walker(text);
  // Holds the start of the current run and is cleared by each character outside it. For "a b  "
  // with spaces dropped it becomes 1, is cleared at b, then becomes 3, and erasing from 3 leaves
  // "a b".
  std::size_t runStart = npos;
  for (std::size_t pos = 0; pos < text.size(); pos += walker.lengthAt(pos)) {
    if (!drop(walker.charAt(pos))) {
      runStart = npos;
    } else if (runStart == npos) {
      runStart = pos;
    }
  }
  // Without a trailing run this is the size, from which erase removes nothing.
  return runStart == npos ? text.size() : runStart;
}

// fold must turn a single-byte character into another single-byte one, because the length is read
// again after the write to find the next character.
template <typename Fold>
void foldSingleBytes(std::string& text, Fold fold) {
  const CharWalker walker(text);
  for (std::size_t pos = 0; pos < text.size(); pos += walker.lengthAt(pos)) {
    if (walker.lengthAt(pos) == 1) text[pos] = fold(text[pos]);
  }
}

}  // namespace

CString::CString(const char* text) : m_text(viewOf(text)) {}

CString::CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}

// Takes exactly length bytes without looking for a terminator, so NUL bytes inside are kept. A
// null pointer or a length of 0 or less gives the empty text.
CString::CString(const char* text, int length) {
  if (text != nullptr && length > 0) m_text.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) m_text.assign(static_cast<std::size_t>(repeat), ch);
}

CString::CString(std::string_view text) : m_text(text) {}

CString& CString::operator=(const char* text) {
  m_text.assign(viewOf(text));
  return *this;
}

CString& CString::operator=(char ch) {
  m_text.assign(1, ch);
  return *this;
}

int CString::GetLength() const noexcept { return toInt(m_text.size()); }
bool CString::IsEmpty() const noexcept { return m_text.empty(); }
void CString::Empty() noexcept { m_text.clear(); }

// The pointer is into this object's own buffer and may be left dangling by the next change to the
// text.
CString::operator const char*() const noexcept { return m_text.c_str(); }
const char* CString::GetString() const noexcept { return m_text.c_str(); }
std::string_view CString::View() const noexcept { return m_text; }

// The int widens to long long with its sign, so a negative index is still seen as negative. An
// index at or past the end reads as NUL.
char CString::GetAt(int index) const noexcept { return CharAt(index); }

// A huge unsigned index arrives negative here and is refused like any other.
char CString::CharAt(long long index) const noexcept {
  if (index < 0 || static_cast<unsigned long long>(index) >= m_text.size()) return '\0';
  return m_text[static_cast<std::size_t>(index)];
}

// An index outside the text is ignored, and so is one equal to the length: this cannot append.
void CString::SetAt(int index, char ch) noexcept {
  if (index < 0 || static_cast<std::size_t>(index) >= m_text.size()) return;
  m_text[static_cast<std::size_t>(index)] = ch;
}

// The comparison stops at the first NUL. A text that holds one inside, as the constructor with a
// length allows, compares equal to its part before the NUL.
int CString::Compare(const char* other) const noexcept { return _mbscmp(bytesOf(GetString()), bytesOf(other)); }

int CString::CompareNoCase(const char* other) const noexcept {
  return platform::compareNoCase(bytesOf(GetString()), bytesOf(other), platform::activeCodePage());
}

CString& CString::operator+=(const CString& other) {
  m_text += other.m_text;
  return *this;
}

CString& CString::operator+=(const char* text) {
  m_text += viewOf(text);
  return *this;
}

CString& CString::operator+=(char ch) {
  m_text += ch;
  return *this;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

// The text is cleared first, so a null format or a failed one leaves it empty, whereas
// AppendFormatV alone would leave the old text.
void CString::FormatV(const char* format, va_list args) {
  m_text.clear();
  AppendFormatV(format, args);
}

void CString::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void CString::AppendFormatV(const char* format, va_list args) {
  if (format == nullptr) return;
  va_list measure;
  // The first vsnprintf call uses up the list it is given, so it measures with a copy and args
  // stays fresh for the real write.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return;  // Nothing to add, or an encoding error: the text stays as it was.
  const std::size_t oldSize = m_text.size();
  // With "ab" held and "%d" given 42, needed is 2: the text grows from 2 to 4 bytes, and the write
  // starts at 2 with room for 3, terminator included.
  m_text.resize(oldSize + static_cast<std::size_t>(needed));
  // vsnprintf writes the terminator at data()[size()], which std::string allows.
  std::vsnprintf(m_text.data() + oldSize, static_cast<std::size_t>(needed) + 1, format, args);
}

int CString::Find(char ch, int start) const noexcept {
  const std::size_t from = clampedIndex(start, m_text.size());
  if (m_text.find(ch, from) == npos) return -1;
  const CharWalker walker(m_text);
  for (std::size_t pos = from; pos < m_text.size(); pos += walker.lengthAt(pos)) {
    if (isSingle(walker.charAt(pos), ch)) return toInt(pos);
  }
  return -1;
}

int CString::Find(const char* sub, int start) const noexcept {
  // A start past the end is refused before clamping, which would move it to the end, where an
  // empty sub is found. In "abc", an empty sub is found from 3 but not from 4.
  if (sub == nullptr || start > GetLength()) return -1;
  const std::size_t found = CharWalker(m_text).find(sub, clampedIndex(start, m_text.size()));
  return found == npos ? -1 : toInt(found);
}

// Walks forward and remembers the last match, because a trail byte cannot be recognised from the
// back.
int CString::ReverseFind(char ch) const noexcept {
  const CharWalker walker(m_text);
  int last = -1;
  for (std::size_t pos = 0; pos < m_text.size(); pos += walker.lengthAt(pos)) {
    if (isSingle(walker.charAt(pos), ch)) last = toInt(pos);
  }
  return last;
}

int CString::FindOneOf(const char* charSet) const noexcept {
  const std::string_view set = viewOf(charSet);
  // The span of characters outside the set ends at the first one inside it. A null or empty set
  // matches nothing, so the span covers the text and the result is -1.
  const std::size_t span = leadingSpan(m_text, [set](std::string_view c) { return !inCharSet(c, set); });
  return span < m_text.size() ? toInt(span) : -1;
}

int CString::Replace(char oldCh, char newCh) {
  if (m_text.find(oldCh) == npos) return 0;
  const CharWalker walker(m_text);
  int count = 0;
  for (std::size_t pos = 0; pos < m_text.size(); pos += walker.lengthAt(pos)) {
    if (isSingle(walker.charAt(pos), oldCh)) {
      m_text[pos] = newCh;
      ++count;
    }
  }
  return count;
}

int CString::Replace(const char* oldText, const char* newText) {
  const std::string_view from = viewOf(oldText);
  // An empty text would match at every position without moving on, so it replaces nothing.
  if (from.empty()) return 0;
  const std::string_view to = viewOf(newText);
  const CharWalker walker(m_text);
  std::string result;
  int count = 0;
  std::size_t copied = 0;
  // The search resumes after the match, so matches do not overlap and inserted text is not
  // searched again. Replacing "aa" by "b" in "aaa" finds 0, then nothing from 2, and gives "ba".
  for (std::size_t found = walker.find(from, 0); found != npos; found = walker.find(from, copied)) {
    result.append(m_text, copied, found - copied).append(to);
    copied = found + from.size();
    ++count;
  }
  if (count == 0) return 0;
  result.append(m_text, copied);
  // The walker views m_text, so the result is built aside and moved in only when the search is
  // over.
  m_text = std::move(result);
  return count;
}

// Drops single-byte characters equal to ch and copies the others whole, so a trail byte of the
// same value survives.
int CString::Remove(char ch) {
  const CharWalker walker(m_text);
  std::string result;
  result.reserve(m_text.size());
  int count = 0;
  for (std::size_t pos = 0; pos < m_text.size(); pos += walker.lengthAt(pos)) {
    const std::string_view character = walker.charAt(pos);
    if (isSingle(character, ch)) {
      ++count;
    } else {
      result += character;
    }
  }
  m_text = std::move(result);
  return count;
}

int CString::Insert(int index, char ch) {
  // The clamp turns a negative index into the front and one past the end into an append;
  // std::string would throw for an index past the end.
  m_text.insert(clampedIndex(index, m_text.size()), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char* text) {
  m_text.insert(clampedIndex(index, m_text.size()), viewOf(text));
  return GetLength();
}

int CString::Delete(int index, int count) {
  const std::size_t from = clampedIndex(index, m_text.size());
  // A count that runs past the end deletes up to the end; 0 or less deletes nothing.
  if (count > 0) m_text.erase(from, static_cast<std::size_t>(count));
  return GetLength();
}

CString& CString::TrimLeft() {
  m_text.erase(0, leadingSpan(m_text, isWhiteSpace));
  return *this;
}

CString& CString::TrimLeft(char ch) {
  // A text that does not begin with the byte does not begin with the character.
  if (m_text.empty() || m_text.front() != ch) return *this;
  m_text.erase(0, leadingSpan(m_text, [ch](std::string_view c) { return isSingle(c, ch); }));
  return *this;
}

CString& CString::TrimLeft(const char* charSet) {
  const std::string_view set = viewOf(charSet);
  m_text.erase(0, leadingSpan(m_text, [set](std::string_view c) { return inCharSet(c, set); }));
  return *this;
}

CString& CString::TrimRight() {
  m_text.erase(trailingRunStart(m_text, isWhiteSpace));
  return *this;
}

CString& CString::TrimRight(char ch) {
  // The last character is ch only if the last byte is.
  if (m_text.empty() || m_text.back() != ch) return *this;
  m_text.erase(trailingRunStart(m_text, [ch](std::string_view c) { return isSingle(c, ch); }));
  return *this;
}

CString& CString::TrimRight(const char* charSet) {
  const std::string_view set = viewOf(charSet);
  m_text.erase(trailingRunStart(m_text, [set](std::string_view c) { return inCharSet(c, set); }));
  return *this;
}

// The right end goes first, which leaves TrimLeft fewer bytes to shift. The order does not change
// the result.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char* charSet) { return TrimRight(charSet).TrimLeft(charSet); }

CString& CString::MakeUpper() {
  foldSingleBytes(m_text, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return *this;
}

CString& CString::MakeLower() {
  foldSingleBytes(m_text, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return *this;
}

// Reverses the order of the characters, not of the bytes: in 932, 83 41 62 becomes 62 83 41. The
// collected views point into m_text, which therefore stays untouched until the result is complete.
CString& CString::MakeReverse() {
  const CharWalker walker(m_text);
  std::vector<std::string_view> characters;
  for (std::size_t pos = 0; pos < m_text.size(); pos += walker.lengthAt(pos)) characters.push_back(walker.charAt(pos));
  std::string reversed;
  reversed.reserve(m_text.size());
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) reversed += *it;
  m_text = std::move(reversed);
  return *this;
}

CString CString::Left(int count) const { return CString(std::string_view(m_text).substr(0, clampedIndex(count, m_text.size()))); }

CString CString::Mid(int first) const {
  return CString(std::string_view(m_text).substr(clampedIndex(first, m_text.size())));
}

// The count is clamped to what remains after first: Mid(2, 10) of "hello" takes 3 bytes, "llo". A
// first past the end gives the empty text.
CString CString::Mid(int first, int count) const {
  const std::size_t from = clampedIndex(first, m_text.size());
  return CString(std::string_view(m_text).substr(from, clampedIndex(count, m_text.size() - from)));
}

CString CString::Right(int count) const {
  // Clamping keeps the subtraction below from wrapping when count exceeds the size; the whole text
  // is then returned.
  const std::size_t length = clampedIndex(count, m_text.size());
  return CString(std::string_view(m_text).substr(m_text.size() - length));
}

// A null or empty set gives the empty text here and the whole text in SpanExcluding. The cut falls
// between characters, since the span is counted in whole ones.
CString CString::SpanIncluding(const char* charSet) const {
  const std::string_view set = viewOf(charSet);
  return Left(toInt(leadingSpan(m_text, [set](std::string_view c) { return inCharSet(c, set); })));
}

CString CString::SpanExcluding(const char* charSet) const {
  const std::string_view set = viewOf(charSet);
  return Left(toInt(leadingSpan(m_text, [set](std::string_view c) { return !inCharSet(c, set); })));
}

// Grows the text but never shortens it, filling with zero bytes. The length stays at the larger
// size until ReleaseBuffer sets it to what was written.
char* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) m_text.resize(static_cast<std::size_t>(minLength));
  return m_text.data();
}

char* CString::GetBufferSetLength(int newLength) {
  m_text.resize(newLength > 0 ? static_cast<std::size_t>(newLength) : 0);
  return m_text.data();
}

// A negative length means up to the first NUL, looked for within the buffer only. After
// GetBuffer(10) on an empty text and a write of "abc", the zero fill ends it at 3.
void CString::ReleaseBuffer(int newLength) {
  // A length past the buffer would claim bytes nobody wrote; it is held to the buffer.
  const std::size_t length =
      newLength < 0 ? ::strnlen(m_text.data(), m_text.size()) : clampedIndex(newLength, m_text.size());
  m_text.resize(length);
}

// The operators of this group copy the left side and append to the copy, so neither operand
// changes. A null text adds nothing.
CString operator+(const CString& lhs, const CString& rhs) {
  CString result(lhs);
  return result += rhs;
}

CString operator+(const CString& lhs, const char* rhs) {
  CString result(lhs);
  return result += rhs;
}

CString operator+(const char* lhs, const CString& rhs) {
  CString result(lhs);
  return result += rhs;
}

CString operator+(const CString& lhs, char rhs) {
  CString result(lhs);
  return result += rhs;
}

CString operator+(char lhs, const CString& rhs) {
  CString result(lhs);
  return result += rhs;
}

// The comparison operators below rest on Compare, so they are case-sensitive, go by byte values
// and take a null pointer as the empty text.
bool operator==(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) == 0; }
bool operator==(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) == 0; }
bool operator==(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) == 0; }
bool operator!=(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) != 0; }
bool operator!=(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) != 0; }
bool operator!=(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) != 0; }
bool operator<(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) < 0; }
bool operator<(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) < 0; }
// With the plain text on the left the call is made on rhs, so the test is turned round: lhs < rhs
// holds when rhs compares greater than lhs.
bool operator<(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) > 0; }
bool operator>(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) > 0; }
bool operator>(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) > 0; }
bool operator>(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) < 0; }
bool operator<=(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) <= 0; }
bool operator<=(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) <= 0; }
bool operator<=(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) >= 0; }
bool operator>=(const CString& lhs, const CString& rhs) noexcept { return lhs.Compare(rhs) >= 0; }
bool operator>=(const CString& lhs, const char* rhs) noexcept { return lhs.Compare(rhs) >= 0; }
bool operator>=(const char* lhs, const CString& rhs) noexcept { return rhs.Compare(lhs) <= 0; }
