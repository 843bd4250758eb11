/*
 * Computes SHA-256 digests through OpenSSL's EVP calls and converts bytes to and from hex text.
 * digestHostFile opens a file, feeds it block by block to one Sha256 object and counts the bytes
 * as it goes. That object owns its OpenSSL context, which construction makes ready for the first
 * update.
 */
#include "signing/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <vector>

#include "platform/sync/UniqueFd.h"

namespace brisvane {

std::string toHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

namespace {

int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

// A bad digit stops the loop with the earlier bytes already written: "12zz" with count 2 stores
// 0x12, then returns false.
bool parseHex(std::string_view text, unsigned char* bytes, std::size_t count) {
  if (text.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "af" gives high 10 and low 15, so 10 << 4 | 15 = 175.
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

void Sha256::Free::operator()(evp_md_ctx_st* context) const noexcept { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

// A moved-from object holds no context: only assign to it or destroy it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(const void* bytes, std::size_t count) {
  if (count > 0) {
    EVP_DigestUpdate(context_.get(), bytes, count);
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_.get(), digest.data(), &length);
  // A finalised context takes no more data until it is initialised again.
  EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
  return digest;
}

std::optional<FileDigest> digestHostFile(const std::string& hostPath) {
  const platform::UniqueFd file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  Sha256 sha;
  FileDigest result;
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    // A signal came before any byte was read, so repeating the read loses nothing.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    sha.update(buffer.data(), static_cast<std::size_t>(got));
    // Counted from the reads, so size and digest describe the same bytes.
    result.size += static_cast<unsigned long long>(got);
  }
  result.sha256 = sha.finish();
  return result;
}

}  // namespace brisvane
