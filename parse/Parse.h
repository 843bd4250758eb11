#pragma once

// CParse: an ordered list of named text properties and its one-line text form,
// the body of most packets, a folder's file list and the backup history record.
//
// Text form: entries separated by one space, each the escaped key, a space and
// the escaped value in double quotes, e.g. FILE "setup`s1.exe" SIZE "1200".
// Escapes: "`t" backtick, "`q" double quote, "`s" space, "`n" line feed; every
// other character (carriage return and tab too) is carried as it is. Escaping
// and parsing work character by character in the active code page, so the trail
// byte of a double-byte character is never taken for a backtick, a quote or a
// separator.
//
// Numbers are kept as their unsigned decimal text and are 32 bits wide, as on
// the wire: the numeric overloads work modulo 2^32.
//
// A list has no lock: one thread uses it at a time.

#include "parse/PropertyList.h"
#include "platform/text/String.h"

class BRISVANE_API CParse : public CPropertyList {
 public:
  CParse();
  CParse(const CParse& source);
  CParse(CParse&& source) noexcept;
  CParse& operator=(const CParse& source);
  CParse& operator=(CParse&& source) noexcept;
  ~CParse() override;

  [[nodiscard]] long GetPropertyCnt() const noexcept;
  void SetEmpty() noexcept;

  // Replaces the value of an existing key in place, else appends the entry. Returns 1.
  int SetProperty(CString key, CString value);
  // Stores the value as "%u" text, as the text overload does. Returns 0.
  int SetProperty(CString key, unsigned long value);

  // 1 and a copy of the value when the key is there; else 0, value untouched.
  int GetProperty(CString key, CString& value) const;
  // As above, the text read as atoi reads it (white space, one sign, digits),
  // modulo 2^32: a stored "-1" gives 4294967295.
  int GetProperty(CString key, unsigned long& value) const;

  void DeleteProperty(CString key);

  // Makes this list a copy of source, in source's order.
  void Copy(const CParse& source);

  // Writes the text form into text. Returns 1.
  int Encode(CString& text) const;
  // Replaces the entries with those read from text: 1 on success; 0, and an
  // empty list, when the text is empty, holds a key without a value, or a value
  // that does not begin and end with a double quote. A key given twice keeps its
  // first place and its last value.
  int Decode(CString text);

 protected:
  // Reads the token that starts at pos and ends before the next delimiter, and
  // moves pos past that delimiter, or to -1 when the token runs to the end (or
  // pos lies outside the text). Returns 1.
  static int GetToken(CString text, CString delimiter, int& pos, CString& token);
  // Collapses every run of spaces into one space.
  static void TrimSpace(CString& text);
};
