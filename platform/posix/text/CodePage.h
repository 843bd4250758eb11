#pragma once

// The code page calls of the system, for the POSIX backend; they follow the
// process's active code page (platform/text/CodePage.h).

#include "platform/WinTypes.h"

inline constexpr UINT CP_ACP = 0;  // "the active code page" where a code page is asked for
inline constexpr UINT CP_UTF8 = 65001;

// The active code page.
[[nodiscard]] BRISVANE_API UINT GetACP() noexcept;

// Lead-byte tests: 932: 0x81-0x9F and 0xE0-0xFC; 936, 949, 950: 0x81-0xFE; 1252
// and 65001: none (UTF-8 has sequences, but no double-byte lead bytes).
[[nodiscard]] BRISVANE_API BOOL IsDBCSLeadByte(BYTE ch) noexcept;
[[nodiscard]] BRISVANE_API BOOL IsDBCSLeadByteEx(UINT codePage, BYTE ch) noexcept;
[[nodiscard]] BRISVANE_API int _ismbblead(unsigned int ch) noexcept;

// Byte-wise comparison of NUL-terminated texts: < 0, 0 or > 0. _mbsicmp folds the
// ASCII letters of single-byte characters only, never a trail byte. A null
// pointer compares as the empty text.
[[nodiscard]] BRISVANE_API int _mbscmp(const unsigned char* lhs, const unsigned char* rhs) noexcept;
[[nodiscard]] BRISVANE_API int _mbsicmp(const unsigned char* lhs, const unsigned char* rhs) noexcept;
