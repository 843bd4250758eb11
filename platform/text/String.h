#pragma once

// CString: a narrow string in the process's ANSI code page (see CodePage.h).
//
// Indices and lengths count bytes, as on the platform. Every search, replace,
// remove, trim and case change walks the text character by character in the
// active code page, so a trail byte of a double-byte character never matches an
// ASCII character ("\x95\x5C" in code page 936 holds no backslash). Comparisons
// are byte-wise (_mbscmp) and, like the platform's, stop at the first NUL; the
// string itself may hold NULs when it is built from a pointer and a length.
// Case changes fold ASCII letters only.
//
// A CString is a value: it is not shared between threads without a lock.
// Comparison operators are declared for every mix of CString and const char*,
// so no comparison falls back to comparing pointers.

#include <concepts>
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"

class BRISVANE_API CString {
 public:
  CString() = default;
  CString(const char* text);  // NOLINT: implicit, as on the platform. Null gives "".
  explicit CString(const unsigned char* text);  // Explicit, so that NULL picks one constructor.
  CString(const char* text, int length);  // Embedded NULs kept; null or length <= 0 gives "".
  explicit CString(char ch, int repeat = 1);
  explicit CString(std::string_view text);
  CString(const CString&) = default;
  CString(CString&&) noexcept = default;
  CString& operator=(const CString&) = default;
  CString& operator=(CString&&) noexcept = default;
  CString& operator=(const char* text);
  CString& operator=(char ch);
  ~CString() = default;

  [[nodiscard]] int GetLength() const noexcept;
  [[nodiscard]] bool IsEmpty() const noexcept;
  void Empty() noexcept;

  // The text, always NUL-terminated; valid until the string is next changed.
  operator const char*() const noexcept;  // NOLINT: implicit, as on the platform.
  [[nodiscard]] const char* GetString() const noexcept;
  [[nodiscard]] std::string_view View() const noexcept;  // Every byte, NULs included.

  // Out of range: GetAt and [] give '\0' and SetAt does nothing. [] takes any
  // integer type, so s[i] never falls back to indexing the const char* view.
  [[nodiscard]] char GetAt(int index) const noexcept;
  template <std::integral Index>
  [[nodiscard]] char operator[](Index index) const noexcept {
    return CharAt(static_cast<long long>(index));
  }
  void SetAt(int index, char ch) noexcept;

  // _mbscmp / _mbsicmp: < 0, 0 or > 0.
  [[nodiscard]] int Compare(const char* other) const noexcept;
  [[nodiscard]] int CompareNoCase(const char* other) const noexcept;

  CString& operator+=(const CString& other);
  CString& operator+=(const char* text);
  CString& operator+=(char ch);

  // printf formatting into this string (Format, FormatV) or appended to it.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void AppendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  // Byte index of the first whole-character match at or after start, else -1.
  [[nodiscard]] int Find(char ch, int start = 0) const noexcept;
  [[nodiscard]] int Find(const char* sub, int start = 0) const noexcept;
  [[nodiscard]] int ReverseFind(char ch) const noexcept;
  [[nodiscard]] int FindOneOf(const char* charSet) const noexcept;

  // Each returns the number of characters or substrings replaced or removed.
  int Replace(char oldCh, char newCh);
  int Replace(const char* oldText, const char* newText);
  int Remove(char ch);

  // Each returns the new length; indices are clamped to the text.
  int Insert(int index, char ch);
  int Insert(int index, const char* text);
  int Delete(int index, int count = 1);

  // White space, one character, or any character of a set.
  CString& TrimLeft();
  CString& TrimLeft(char ch);
  CString& TrimLeft(const char* charSet);
  CString& TrimRight();
  CString& TrimRight(char ch);
  CString& TrimRight(const char* charSet);
  CString& Trim();
  CString& Trim(char ch);
  CString& Trim(const char* charSet);

  CString& MakeUpper();
  CString& MakeLower();
  CString& MakeReverse();  // By characters: a double-byte character stays whole.

  // Byte ranges; counts and indices out of range are clamped.
  [[nodiscard]] CString Left(int count) const;
  [[nodiscard]] CString Mid(int first) const;
  [[nodiscard]] CString Mid(int first, int count) const;
  [[nodiscard]] CString Right(int count) const;

  // The leading characters that are (are not) in the set.
  [[nodiscard]] CString SpanIncluding(const char* charSet) const;
  [[nodiscard]] CString SpanExcluding(const char* charSet) const;

  // Direct access for C-style producers: GetBuffer gives room for at least
  // minLength bytes plus a terminator, holding the current text; after writing,
  // ReleaseBuffer sets the length (-1: up to the first NUL). GetBufferSetLength
  // makes the length exactly newLength. Other members are not to be used between
  // GetBuffer and ReleaseBuffer.
  [[nodiscard]] char* GetBuffer(int minLength);
  [[nodiscard]] char* GetBufferSetLength(int newLength);
  void ReleaseBuffer(int newLength = -1);

  // Loads string resource id from the registered string tables, converted to the
  // ANSI code page. Defined by the resource service (platform/resource).
  BOOL LoadString(UINT id);

 private:
  [[nodiscard]] char CharAt(long long index) const noexcept;

  std::string m_text;
};

[[nodiscard]] BRISVANE_API CString operator+(const CString& lhs, const CString& rhs);
[[nodiscard]] BRISVANE_API CString operator+(const CString& lhs, const char* rhs);
[[nodiscard]] BRISVANE_API CString operator+(const char* lhs, const CString& rhs);
[[nodiscard]] BRISVANE_API CString operator+(const CString& lhs, char rhs);
[[nodiscard]] BRISVANE_API CString operator+(char lhs, const CString& rhs);

[[nodiscard]] BRISVANE_API bool operator==(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator==(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator==(const char* lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator!=(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator!=(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator!=(const char* lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<(const char* lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>(const char* lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<=(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<=(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator<=(const char* lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>=(const CString& lhs, const CString& rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>=(const CString& lhs, const char* rhs) noexcept;
[[nodiscard]] BRISVANE_API bool operator>=(const char* lhs, const CString& rhs) noexcept;
