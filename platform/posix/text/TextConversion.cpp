#include "platform/text/CodePage.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>

namespace {

struct CodePageInfo {
  UINT id;
  const char* iconvName;
};

constexpr std::array<CodePageInfo, 6> kCharsets{{
    {65001, "UTF-8"},
    {1252, "CP1252"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
}};

const CodePageInfo* findCodePage(UINT id) noexcept {
  for (const CodePageInfo& info : kCharsets) {
    if (info.id == id) return &info;
  }
  return nullptr;
}

struct IconvCloser {
  void operator()(iconv_t handle) const noexcept { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

UINT resolve(UINT codePage) noexcept { return codePage == CP_ACP ? platform::activeCodePage() : codePage; }

}  // namespace

namespace platform {

std::optional<std::string> convertText(std::string_view text, UINT fromCp, UINT toCp) {
  const CodePageInfo* from = findCodePage(resolve(fromCp));
  const CodePageInfo* to = findCodePage(resolve(toCp));
  if (from == nullptr || to == nullptr) return std::nullopt;
  IconvHandle converter(iconv_open(to->iconvName, from->iconvName));
  if (converter.get() == reinterpret_cast<iconv_t>(-1)) {
    converter.release();
    return std::nullopt;
  }

  std::string output(text.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(text.data());  // iconv's signature; it does not write the input.
  std::size_t inLeft = text.size();
  std::size_t written = 0;
  // Convert all the input, then flush; grow the output whenever iconv runs out of room.
  bool flushed = false;
  while (!flushed) {
    char* out = output.data() + written;
    std::size_t outLeft = output.size() - written;
    const bool converting = inLeft > 0;
    const std::size_t result = converting ? iconv(converter.get(), &in, &inLeft, &out, &outLeft)
                                          : iconv(converter.get(), nullptr, nullptr, &out, &outLeft);
    written = output.size() - outLeft;
    if (result == static_cast<std::size_t>(-1)) {
      if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: invalid or truncated input.
      output.resize(output.size() * 2);
      continue;
    }
    flushed = !converting;
  }
  output.resize(written);
  return output;
}

}  // namespace platform
