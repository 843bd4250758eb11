#pragma once

// Helpers of the signing tests: a package folder in a temporary host folder (a
// version file, a setup program and a few files), a file's SHA-256 as hex, and
// the digests of its pieces.

#include <string>
#include <vector>

#include "signing/Sha256.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

// A small package: version.txt, setup.exe, a.txt and data\b.dat.
class SmallPackage {
 public:
  SmallPackage() : holder_(makeTempFolder("brisvane-signing")), path_(holder_ + "/package") {
    ::mkdir(path_.c_str(), 0755);
    ::mkdir((path_ + "/data").c_str(), 0755);
    writeHostFile(path_ + "/version.txt", "2.0.0.0002");
    writeHostFile(path_ + "/setup.exe", "#!/bin/sh\nexit 0\n");
    writeHostFile(path_ + "/a.txt", "first file");
    writeHostFile(path_ + "/data/b.dat", "second file, in a folder");
  }
  SmallPackage(const SmallPackage&) = delete;
  SmallPackage& operator=(const SmallPackage&) = delete;
  ~SmallPackage() { removeTree(holder_); }

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& below) const { return path_ + "/" + below; }
  [[nodiscard]] const std::string& holder() const { return holder_; }

 private:
  std::string holder_;
  std::string path_;
};

inline std::string sha256Hex(const std::string& bytes) {
  brisvane::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  const auto digest = sha.finish();
  return brisvane::toHex(digest.data(), digest.size());
}

// The digest of each pieceSize bytes of content, the last piece shorter.
inline std::vector<brisvane::Sha256Digest> pieceDigests(const std::string& content, std::size_t pieceSize) {
  std::vector<brisvane::Sha256Digest> digests;
  for (std::size_t at = 0; at < content.size(); at += pieceSize) {
    brisvane::Sha256 sha;
    const std::string piece = content.substr(at, pieceSize);
    sha.update(piece.data(), piece.size());
    digests.push_back(sha.finish());
  }
  return digests;
}

// Bytes that differ from piece to piece, so that a piece digested from the wrong
// place does not pass.
inline std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
  return bytes;
}

}  // namespace testsupport
