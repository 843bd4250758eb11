#pragma once

// SHA-256 of a stream of bytes, by OpenSSL's libcrypto (which uses the processor's
// SHA instructions where it has them). One object is used by one thread at a time.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Api.h"

struct evp_md_ctx_st;

namespace brisvane {

using Sha256Digest = std::array<unsigned char, 32>;

// Lower-case hex, two digits a byte; parseHex takes either case and wants every digit.
[[nodiscard]] BRISVANE_API std::string toHex(const unsigned char* bytes, std::size_t count);
[[nodiscard]] BRISVANE_API bool parseHex(std::string_view text, unsigned char* bytes, std::size_t count);

class BRISVANE_API Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(const void* bytes, std::size_t count);
  // The digest of everything given; the object starts afresh afterwards.
  [[nodiscard]] Sha256Digest finish();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

// The digest of a whole host file and its length; none when it cannot be read.
struct FileDigest {
  unsigned long long size = 0;
  Sha256Digest sha256{};
};
[[nodiscard]] std::optional<FileDigest> digestHostFile(const std::string& hostPath);

// How many pieces of pieceSize bytes (not 0) hold size bytes: the last may be
// shorter, and no bytes need no piece.
[[nodiscard]] constexpr unsigned long long pieceCount(unsigned long long size, unsigned long long pieceSize) {
  return size / pieceSize + (size % pieceSize != 0 ? 1 : 0);
}

// A file's length and the digest of each of its pieces, in order (see pieceCount).
struct PieceDigests {
  unsigned long long size = 0;
  std::vector<Sha256Digest> pieces;
};

}  // namespace brisvane
