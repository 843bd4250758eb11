#include "platform/text/CodePage.h"

#include <limits>
#include <string>

namespace {

UINT resolve(UINT codePage) noexcept { return codePage == CP_ACP ? platform::activeCodePage() : codePage; }

// UTF-8 takes no best-fit flag and no default-character report.
DWORD toWideFlags() noexcept { return MB_ERR_INVALID_CHARS; }
DWORD toNarrowFlags(UINT codePage) noexcept { return codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS; }

}  // namespace

namespace platform {

// Through UTF-16, as the system converts; a character that the target code page
// lacks fails the conversion rather than becoming a look-alike or a '?'.
std::optional<std::string> convertText(std::string_view text, UINT fromCp, UINT toCp) {
  fromCp = resolve(fromCp);
  toCp = resolve(toCp);
  if (!isSupportedCodePage(fromCp) || !isSupportedCodePage(toCp)) return std::nullopt;
  if (text.empty()) return std::string();
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int inLength = static_cast<int>(text.size());

  const int wideLength = MultiByteToWideChar(fromCp, toWideFlags(), text.data(), inLength, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  if (MultiByteToWideChar(fromCp, toWideFlags(), text.data(), inLength, wide.data(), wideLength) != wideLength) {
    return std::nullopt;
  }

  BOOL usedDefault = FALSE;
  BOOL* usedDefaultReport = toCp == CP_UTF8 ? nullptr : &usedDefault;
  const int outLength =
      WideCharToMultiByte(toCp, toNarrowFlags(toCp), wide.data(), wideLength, nullptr, 0, nullptr, usedDefaultReport);
  if (outLength <= 0 || usedDefault) return std::nullopt;
  std::string output(static_cast<std::size_t>(outLength), '\0');
  if (WideCharToMultiByte(toCp, toNarrowFlags(toCp), wide.data(), wideLength, output.data(), outLength, nullptr,
                          usedDefaultReport) != outLength ||
      usedDefault) {
    return std::nullopt;
  }
  return output;
}

}  // namespace platform
