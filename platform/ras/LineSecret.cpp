/*
 * Turns a password into a one-line check and later tests a password against it. The check has four
 * parts joined by colons: scheme, iteration count, salt and hash, the last two in hex.
 * makePasswordCheck writes it and passwordMatches takes it apart; both go through derive, so the
 * same password and salt give the same hash.
 */
#include "platform/ras/LineSecret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::ras {

namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kIterations = 20000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::string hex(const std::vector<unsigned char>& bytes) {
  std::string out;
  char pair[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    out += pair;
  }
  return out;
}

// A byte is two digits, so an odd length is refused. In a pair such as 4g strtoul stops at the g,
// and the text is refused too.
bool unhex(std::string_view text, std::vector<unsigned char>& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const std::string pair(text.substr(i, 2));
    char* end = nullptr;
    value = static_cast<unsigned>(std::strtoul(pair.c_str(), &end, 16));
    if (*end != '\0') return false;
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return true;
}

bool derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
            std::vector<unsigned char>& hash) {
  hash.assign(kHashBytes, 0);
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(hash.size()),
                           hash.data()) == 1;
}

}  // namespace

std::optional<std::string> makePasswordCheck(std::string_view password) {
  std::vector<unsigned char> salt(kSaltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return std::nullopt;
  std::vector<unsigned char> hash;
  if (!derive(password, salt, kIterations, hash)) return std::nullopt;
  // The length is 13 + 1 + 5 + 1 + 32 + 1 + 64 = 117 characters, as each salt or hash byte takes
  // two digits.
  return std::string(kScheme) + ":" + std::to_string(kIterations) + ":" + hex(salt) + ":" + hex(hash);
}

bool passwordMatches(std::string_view password, const std::string& check) {
  const std::string_view text(check);
  const auto first = text.find(':');
  // A missing colon carries npos on into the next search, so testing third alone covers all three.
  const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
  const auto third = text.find(':', second == std::string_view::npos ? second : second + 1);
  if (third == std::string_view::npos || text.substr(0, first) != kScheme) return false;
  const std::string iterationsText(text.substr(first + 1, second - first - 1));
  char* end = nullptr;
  const long iterations = std::strtol(iterationsText.c_str(), &end, 10);
  // The count is read from the check, so checks made with another kIterations still verify. An
  // empty count parses as 0 and is refused; the upper bound limits the work a check can ask for.
  if (*end != '\0' || iterations < 1 || iterations > 10'000'000) return false;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> expected;
  if (!unhex(text.substr(second + 1, third - second - 1), salt) || !unhex(text.substr(third + 1), expected) ||
      expected.size() != kHashBytes) {
    return false;
  }
  std::vector<unsigned char> hash;
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It reads kHashBytes from both
  // sides, hence the size test on expected above.
  return derive(password, salt, static_cast<int>(iterations), hash) &&
         CRYPTO_memcmp(hash.data(), expected.data(), kHashBytes) == 0;
}

}  // namespace platform::ras
