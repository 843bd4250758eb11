#pragma once

// Makes a code page active for one scope and restores the previous one after.

#include "platform/text/CodePage.h"

namespace testsupport {

class CodePageScope {
 public:
  explicit CodePageScope(UINT codePage) : m_previous(platform::activeCodePage()) { platform::setActiveCodePage(codePage); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;
  ~CodePageScope() { platform::setActiveCodePage(m_previous); }

 private:
  UINT m_previous;
};

}  // namespace testsupport
