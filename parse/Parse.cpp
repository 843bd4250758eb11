#include "parse/Parse.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

// The escape table, in the order Encode applies it. The backtick goes first so
// that the backticks the later rows bring in are not escaped again.
struct Escape {
  const char* raw;
  const char* escaped;
};
constexpr Escape kEscapes[] = {{"`", "`t"}, {"\"", "`q"}, {" ", "`s"}, {"\n", "`n"}};

// Decode undoes them with the backtick last, so "`tq" becomes "`q" and not '"'.
constexpr Escape kUnescapes[] = {{"\"", "`q"}, {" ", "`s"}, {"\n", "`n"}, {"`", "`t"}};

CString escaped(CString text) {
  for (const Escape& escape : kEscapes) text.Replace(escape.raw, escape.escaped);
  return text;
}

void unescape(CString& text) {
  for (const Escape& escape : kUnescapes) text.Replace(escape.escaped, escape.raw);
}

bool isQuoted(const CString& token) {
  return !token.IsEmpty() && token[0] == '"' && token.ReverseFind('"') == token.GetLength() - 1;
}

bool isCSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// atoi's reading of a number, kept in 32 bits modulo 2^32 instead of overflowing.
std::uint32_t decimalValue(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && isCSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  std::uint32_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10u + static_cast<std::uint32_t>(text[pos] - '0');
  }
  return negative ? 0u - value : value;
}

// GetToken's reading, without copies of the text: Decode reads every token of a
// packet's info block through it.
void readToken(const CString& text, const CString& delimiter, int& pos, CString& token) {
  if (pos < 0 || pos > text.GetLength()) {
    token.Empty();
    pos = -1;
    return;
  }
  const int found = text.Find(delimiter, pos);
  if (found < 0) {
    token = text.Mid(pos);
    pos = -1;
  } else {
    token = text.Mid(pos, found - pos);
    // Past the whole delimiter, and always forward even for an empty one.
    pos = found + std::max(delimiter.GetLength(), 1);
  }
}

}  // namespace

CParse::CParse() = default;

CParse::CParse(const CParse& source) : CPropertyList() { Copy(source); }

CParse::CParse(CParse&& source) noexcept = default;

CParse& CParse::operator=(const CParse& source) {
  Copy(source);
  return *this;
}

CParse& CParse::operator=(CParse&& source) noexcept = default;

CParse::~CParse() = default;

long CParse::GetPropertyCnt() const noexcept { return GetCount(); }

void CParse::SetEmpty() noexcept { RemoveAll(); }

int CParse::SetProperty(CString key, CString value) {
  if (st_PropertyNode* node = FindNode(key)) {
    node->value = std::move(value);
  } else {
    AppendNode(key, value);
  }
  return 1;
}

int CParse::SetProperty(CString key, unsigned long value) {
  CString text;
  text.Format("%u", static_cast<unsigned int>(static_cast<std::uint32_t>(value)));
  SetProperty(std::move(key), std::move(text));
  return 0;
}

int CParse::GetProperty(CString key, CString& value) const {
  const st_PropertyNode* node = FindNode(key);
  if (node == nullptr) return 0;
  value = node->value;
  return 1;
}

int CParse::GetProperty(CString key, unsigned long& value) const {
  const st_PropertyNode* node = FindNode(key);
  if (node == nullptr) return 0;
  value = decimalValue(node->value.View());
  return 1;
}

void CParse::DeleteProperty(CString key) { RemoveNode(key); }

void CParse::Copy(const CParse& source) {
  // Copying a list onto itself must not empty it first.
  if (&source == this) return;
  RemoveAll();
  for (const st_PropertyNode& node : source) AppendNode(node.key, node.value);
}

int CParse::Encode(CString& text) const {
  text.Empty();
  for (const st_PropertyNode& node : *this) {
    text += escaped(node.key);
    text += " \"";
    text += escaped(node.value);
    text += "\" ";
  }
  text.TrimRight(' ');
  return 1;
}

int CParse::Decode(CString text) {
  SetEmpty();
  TrimSpace(text);
  text.Trim(' ');
  int pos = 0;
  const CString space(" ");
  for (;;) {
    CString key;
    CString value;
    readToken(text, space, pos, key);
    if (pos == -1) break;  // A key with no value after it.
    readToken(text, space, pos, value);
    key.Trim(' ');
    value.Trim(' ');
    if (!isQuoted(value)) break;
    value.Trim('"');
    unescape(key);
    unescape(value);
    SetProperty(key, value);
    if (pos == -1) return 1;
  }
  SetEmpty();
  return 0;
}

int CParse::GetToken(CString text, CString delimiter, int& pos, CString& token) {
  readToken(text, delimiter, pos, token);
  return 1;
}

void CParse::TrimSpace(CString& text) {
  while (text.Find("  ") >= 0) text.Replace("  ", " ");
}
