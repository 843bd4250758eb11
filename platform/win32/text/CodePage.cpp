#include "platform/text/CodePage.h"

#include <mbctype.h>

#include "platform/text/CodePageBackend.h"

namespace platform {

UINT systemCodePage() noexcept { return ::GetACP(); }

// The C library's _mbscmp, _mbsicmp and _ismbblead follow its own multibyte code
// page, which is not the system's: it is made the active one. A code page the C
// library does not know leaves it as it was; the rules of CodePage.h hold anyway.
void followActiveCodePage(UINT codePage) noexcept { (void)_setmbcp(static_cast<int>(codePage)); }

}  // namespace platform
