#include "platform/text/CodePage.h"

#include <cstring>

#include "platform/text/CodePageBackend.h"

namespace platform {

UINT systemCodePage() noexcept { return CP_UTF8; }

// The system calls below read the active code page at each call.
void followActiveCodePage(UINT) noexcept {}

}  // namespace platform

UINT GetACP() noexcept { return platform::activeCodePage(); }

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE ch) noexcept { return platform::isLeadByte(codePage, ch) ? TRUE : FALSE; }

BOOL IsDBCSLeadByte(BYTE ch) noexcept { return IsDBCSLeadByteEx(GetACP(), ch); }

// Only the low byte is tested, as the system's C library does.
int _ismbblead(unsigned int ch) noexcept { return IsDBCSLeadByte(static_cast<BYTE>(ch & 0xFF)) ? 1 : 0; }

int _mbscmp(const unsigned char* lhs, const unsigned char* rhs) noexcept {
  const unsigned char* empty = reinterpret_cast<const unsigned char*>("");
  const int result = std::strcmp(reinterpret_cast<const char*>(lhs != nullptr ? lhs : empty),
                                 reinterpret_cast<const char*>(rhs != nullptr ? rhs : empty));
  return (result > 0) - (result < 0);
}

int _mbsicmp(const unsigned char* lhs, const unsigned char* rhs) noexcept {
  return platform::compareNoCase(lhs, rhs, GetACP());
}
