/*
 * Makes, loads, saves and uses Ed25519 keys through OpenSSL. A public key is held as raw bytes and
 * written as one line of prefix and hex digits; a signing key stays in an OpenSSL object and is
 * stored as PEM. Loading reads a bounded amount of a file and then parses it, while saving creates
 * the private file and then the public one and refuses to replace either. Signing and verifying
 * both work on the whole message in one call.
 */
#include "signing/PackageKey.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/sync/UniqueFd.h"
#include "signing/HostFileIo.h"
#include "signing/Sha256.h"

namespace brisvane {

namespace {

// Leads the text form; fromText requires it in exactly this case, and text puts it back.
constexpr std::string_view kKeyPrefix = "ed25519:";
// A private key file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kKeyFileLimit = 64 * 1024;

struct BioFree {
  void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// Reads errno, so it has to be called before anything else can change it.
std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Reads a small file whole; none (and why) when it cannot be read or is too long.
std::optional<std::vector<char>> readSmallFile(const platform::UniqueFd& file, const std::string& path,
                                               std::string& why) {
  std::vector<char> content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = systemError("cannot read", path);
      OPENSSL_cleanse(buffer, sizeof buffer);
      return std::nullopt;
    }
    if (got == 0) break;
    content.insert(content.end(), buffer, buffer + got);
    // Checked after each read, so the content held stays below 64 KiB plus one buffer of 4 KiB,
    // whatever the file's size. This also bounds files whose size is not known beforehand.
    if (content.size() > kKeyFileLimit) {
      why = path + " is too long to be a key file";
      OPENSSL_cleanse(buffer, sizeof buffer);
      OPENSSL_cleanse(content.data(), content.size());
      return std::nullopt;
    }
  }
  OPENSSL_cleanse(buffer, sizeof buffer);
  return content;
}

// Writes all of text to a new file of the given mode; false (and why) when it
// exists already (also as a link) or cannot be written whole.
bool writeNewFile(const std::string& path, const char* text, std::size_t length, mode_t mode, std::string& why) {
  // O_EXCL makes the check for an existing file and its creation one step, so a file that appears
  // in between is not overwritten.
  const platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file) {
    why = errno == EEXIST ? path + " exists already; it is not overwritten" : systemError("cannot create", path);
    return false;
  }
  // The umask may only take rights away; the mode is set exactly all the same.
  const bool written = ::fchmod(file.get(), mode) == 0 && writeAll(file.get(), text, length) && ::fsync(file.get()) == 0;
  if (!written) {
    // The message is made before the unlink, which could replace errno. Removing the partial file
    // also lets a later attempt pass O_EXCL.
    why = systemError("cannot write", path);
    ::unlink(path.c_str());
  }
  return written;
}

// Refuses to ask for a pass phrase: a key file is read without a terminal dialogue.
int noPassPhrase(char*, int, int, void*) { return -1; }

}  // namespace

std::optional<PackagePublicKey> PackagePublicKey::fromBytes(const unsigned char* bytes, std::size_t count) {
  // The copy below takes kSize bytes, so any other length is refused first.
  if (count != kSize) return std::nullopt;
  PackagePublicKey key;
  std::memcpy(key.bytes_.data(), bytes, kSize);
  return key;
}

std::optional<PackagePublicKey> PackagePublicKey::fromText(std::string_view text) {
  if (!text.starts_with(kKeyPrefix)) return std::nullopt;
  PackagePublicKey key;
  if (!parseHex(text.substr(kKeyPrefix.size()), key.bytes_.data(), kSize)) return std::nullopt;
  return key;
}

std::optional<PackagePublicKey> PackagePublicKey::load(const std::string& hostPath, std::string& why) {
  const platform::UniqueFd file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    why = systemError("cannot open", hostPath);
    return std::nullopt;
  }
  const auto content = readSmallFile(file, hostPath, why);
  if (!content) return std::nullopt;
  std::string_view text(content->data(), content->size());
  // Just the first line counts, with either line ending. Without a line break find_first_of gives
  // npos, and substr keeps the whole text.
  text = text.substr(0, text.find_first_of("\r\n"));
  auto key = fromText(text);
  if (!key) why = hostPath + " holds no public key (a line \"ed25519:\" and 64 hex digits)";
  return key;
}

std::string PackagePublicKey::text() const { return std::string(kKeyPrefix) + toHex(bytes_.data(), kSize); }

// False covers a failure inside OpenSSL as well as a signature that does not match; the caller
// cannot tell them apart.
bool PackagePublicKey::verifies(std::string_view message, const PackageSignature& signature) const {
  const Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes_.data(), kSize));
  const MdContext context(EVP_MD_CTX_new());
  // No digest is named, because Ed25519 does its own hashing and OpenSSL expects a null digest for
  // it.
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // Compared with 1 because failures come back as 0 or as a negative number, which would count as
  // true by itself.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

void PackageSigningKey::Free::operator()(evp_pkey_st* key) const noexcept { EVP_PKEY_free(key); }

// Takes ownership of the key; Free releases it.
PackageSigningKey::PackageSigningKey(evp_pkey_st* key) : key_(key) {}
PackageSigningKey::PackageSigningKey(PackageSigningKey&&) noexcept = default;
PackageSigningKey& PackageSigningKey::operator=(PackageSigningKey&&) noexcept = default;
PackageSigningKey::~PackageSigningKey() = default;

std::optional<PackageSigningKey> PackageSigningKey::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (key == nullptr) return std::nullopt;
  return PackageSigningKey(key);
}

std::optional<PackageSigningKey> PackageSigningKey::load(const std::string& hostPath, std::string& why) {
  const platform::UniqueFd file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
  // Type and rights are read from the open descriptor, so they are those of the file whose content
  // is loaded, even if the path is changed meanwhile.
  struct stat status {};
  if (!file || ::fstat(file.get(), &status) != 0) {
    why = systemError("cannot open", hostPath);
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    why = hostPath + " is not a key file";
    return std::nullopt;
  }
  // 077 selects the rights of group and others: 0600 leaves 0 and passes, while 0640 leaves 040
  // and is refused.
  if ((status.st_mode & 077) != 0) {
    why = hostPath + " may be read or written by others than its owner; make it private (chmod 600) first";
    return std::nullopt;
  }
  auto content = readSmallFile(file, hostPath, why);
  if (!content) return std::nullopt;
  Pkey key;
  {
    // The BIO reads straight from content without a copy, so it lives in this inner block and is
    // gone before the buffer is wiped. The cast to int fits, as readSmallFile limits the length.
    const Bio bio(BIO_new_mem_buf(content->data(), static_cast<int>(content->size())));
    // Without a callback OpenSSL would prompt on the terminal for an encrypted key; with this one
    // such a file fails to load.
    if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassPhrase, nullptr));
  }
  OPENSSL_cleanse(content->data(), content->size());
  // The PEM reader accepts other kinds of private key, such as RSA, so the type is checked as
  // well.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    why = hostPath + " holds no Ed25519 private key";
    return std::nullopt;
  }
  // release hands the key over, so that the local pointer does not free it too.
  return PackageSigningKey(key.release());
}

bool PackageSigningKey::save(const std::string& hostPath, const std::string& publicHostPath, std::string& why) const {
  // Secure memory: the text of the key is wiped when the buffer goes.
  const Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    why = "the key cannot be put into its file form";
    return false;
  }
  char* text = nullptr;
  // text points into the BIO's own memory and is not freed here; bio must outlive the write below.
  const long length = BIO_get_mem_data(bio.get(), &text);
  if (length <= 0 || text == nullptr) {
    why = "the key cannot be put into its file form";
    return false;
  }
  if (!writeNewFile(hostPath, text, static_cast<std::size_t>(length), 0600, why)) return false;
  const std::string line = publicKey().text() + "\n";
  // If the public file cannot be made, the new private one is removed again, so no half pair stays
  // behind and saving to the same path can be repeated.
  if (!writeNewFile(publicHostPath, line.data(), line.size(), 0644, why)) {
    ::unlink(hostPath.c_str());
    return false;
  }
  return true;
}

PackagePublicKey PackageSigningKey::publicKey() const {
  unsigned char bytes[PackagePublicKey::kSize];
  // Goes in as the room available and comes back as the number of bytes stored.
  std::size_t length = sizeof bytes;
  EVP_PKEY_get_raw_public_key(key_.get(), bytes, &length);
  return *PackagePublicKey::fromBytes(bytes, length);
}

PackageSignature PackageSigningKey::sign(std::string_view message) const {
  PackageSignature signature{};
  // EVP_DigestSign needs the buffer's size on entry and overwrites it with the signature's length.
  std::size_t length = signature.size();
  const MdContext context(EVP_MD_CTX_new());
  // Ed25519 cannot be fed in parts through OpenSSL's update calls, hence the single call over the
  // whole message.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    // A signature of zeros never verifies, so a failure here cannot pass for a signature.
    signature.fill(0);
  }
  return signature;
}

}  // namespace brisvane
