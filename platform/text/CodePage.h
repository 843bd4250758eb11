#pragma once

// The process's ANSI code page and the multibyte character rules that follow from it.
//
// The code page comes from BRISVANE_CODEPAGE, read once on first use: 65001 (UTF-8,
// the default; on Windows the system's code page), 1252, 932, 936, 949 or 950; any
// other value means 65001. Tests change it with platform::setActiveCodePage. Every
// call here may be made from any thread.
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

// CP_ACP, CP_UTF8, GetACP, IsDBCSLeadByte(Ex), _ismbblead, _mbscmp and _mbsicmp: the
// system's on Windows (there GetACP is the system's code page, which a process
// cannot change: the rules below follow platform::activeCodePage instead).
#if defined(_WIN32)
#include <mbstring.h>
#else
#include "platform/posix/text/CodePage.h"
#endif

namespace platform {

// The active code page: BRISVANE_CODEPAGE or the last one set; on Windows, when
// neither says, the system's.
[[nodiscard]] UINT activeCodePage() noexcept;

// Makes codePage the active code page (an unsupported one means 65001) and
// returns the code page now active.
UINT setActiveCodePage(UINT codePage) noexcept;

[[nodiscard]] bool isSupportedCodePage(UINT codePage) noexcept;

// The lead-byte rule of a code page (CP_ACP: the active one), as IsDBCSLeadByteEx
// states it above.
[[nodiscard]] bool isLeadByte(UINT codePage, BYTE ch) noexcept;

// _mbsicmp's rule in a code page: ASCII letters of single-byte characters folded.
[[nodiscard]] int compareNoCase(const unsigned char* lhs, const unsigned char* rhs, UINT codePage) noexcept;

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
