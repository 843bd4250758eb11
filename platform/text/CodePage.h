#pragma once

// The process's ANSI code page and the multibyte character rules that follow from it.
//
// The code page comes from BRISVANE_CODEPAGE, read once on first use: 65001 (UTF-8,
// the default), 1252, 932, 936, 949 or 950; any other value means 65001. Tests
// change it with platform::setActiveCodePage. Every call here may be made from
// any thread.
//
// In the double-byte code pages a character is a lead byte followed by a trail
// byte of that code page's trail range, else one byte; a lead byte followed by a
// byte outside the trail range (a space, a quote, the terminating NUL) stands
// alone, so no ASCII byte below 0x40 is ever taken into a double-byte character.
// In UTF-8 a character is a lead byte and the continuation bytes that follow it,
// at most as many as the lead byte announces; a byte that starts no sequence, or
// a lead byte with no continuation after it, is one character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

namespace platform {

// Makes codePage the active code page (an unsupported one means 65001) and
// returns the code page now active.
UINT setActiveCodePage(UINT codePage) noexcept;

[[nodiscard]] bool isSupportedCodePage(UINT codePage) noexcept;

// The byte length of the character that starts at pos (0 when pos is at or past
// the end), in the given or the active code page.
[[nodiscard]] std::size_t charLengthAt(UINT codePage, std::string_view text,
                                                    std::size_t pos) noexcept;
[[nodiscard]] std::size_t charLengthAt(std::string_view text, std::size_t pos) noexcept;

// Converts text between two code pages (CP_ACP: the active one). nullopt when the
// text is not valid in fromCp, has no form in toCp, or a code page is unsupported.
[[nodiscard]] std::optional<std::string> convertText(std::string_view text, UINT fromCp,
                                                                  UINT toCp);

}  // namespace platform
