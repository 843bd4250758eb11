#pragma once

// The Ed25519 keys that sign packages. A console's operator holds the private key
// (PackageSigningKey) in a file of its own, readable by its owner only; sites hold
// the public keys they trust (PackagePublicKey), in the text form
// "ed25519:<64 hex digits>". The private key is never put into any text that is
// shown, logged or sent: only its file holds it.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Api.h"

struct evp_pkey_st;

namespace brisvane {

using PackageSignature = std::array<unsigned char, 64>;

class BRISVANE_API PackagePublicKey {
 public:
  static constexpr std::size_t kSize = 32;

  [[nodiscard]] static std::optional<PackagePublicKey> fromText(std::string_view text);
  [[nodiscard]] static std::optional<PackagePublicKey> fromBytes(const unsigned char* bytes, std::size_t count);
  // Reads a public key file: its first line is the key's text form.
  [[nodiscard]] static std::optional<PackagePublicKey> load(const std::string& hostPath, std::string& why);

  [[nodiscard]] std::string text() const;
  // True when the signature was made over message with the private half of this key.
  [[nodiscard]] bool verifies(std::string_view message, const PackageSignature& signature) const;

  friend bool operator==(const PackagePublicKey&, const PackagePublicKey&) = default;

 private:
  std::array<unsigned char, kSize> bytes_{};
};

class BRISVANE_API PackageSigningKey {
 public:
  PackageSigningKey(PackageSigningKey&&) noexcept;
  PackageSigningKey& operator=(PackageSigningKey&&) noexcept;
  ~PackageSigningKey();

  // A new key pair from the system's random source; none when that fails.
  [[nodiscard]] static std::optional<PackageSigningKey> generate();
  // Reads a private key file written by save. Refuses a file that others than its
  // owner may read or write, as a key that may be copied is no longer a secret.
  [[nodiscard]] static std::optional<PackageSigningKey> load(const std::string& hostPath, std::string& why);

  // Creates the private key file with mode 0600 (never over an existing file or
  // link), and the public key file with mode 0644 beside it. False and why on failure,
  // and then neither file is left behind.
  bool save(const std::string& hostPath, const std::string& publicHostPath, std::string& why) const;

  [[nodiscard]] PackagePublicKey publicKey() const;
  [[nodiscard]] PackageSignature sign(std::string_view message) const;

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const noexcept;
  };
  explicit PackageSigningKey(evp_pkey_st* key);
  std::unique_ptr<evp_pkey_st, Free> key_;
};

}  // namespace brisvane
