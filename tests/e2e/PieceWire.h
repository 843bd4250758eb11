#pragma once

// The extension's piece lists as a console played at the packet level sends them:
// a file's content cut into pieces, its list's info block, and the manifest that
// names a package of such files.

#include <cstddef>
#include <string>
#include <vector>

#include "signing/Sha256.h"
#include "update/PieceList.h"

namespace testsupport {

struct PieceFile {
  std::string name;
  std::string content;
  std::size_t pieceSize = 64 * 1024;

  [[nodiscard]] brisvane::PieceList list() const {
    brisvane::PieceList list{CString(name.c_str()), content.size(), pieceSize, {}};
    for (std::size_t offset = 0; offset < content.size(); offset += pieceSize) {
      brisvane::Sha256 sha;
      sha.update(content.data() + offset, std::min(pieceSize, content.size() - offset));
      list.pieces.push_back(sha.finish());
    }
    return list;
  }
  // The info block of its piece list (120), with its terminating zero.
  [[nodiscard]] std::string listInfo() const {
    CParse info;
    list().encode(info);
    CString text;
    info.Encode(text);
    return std::string(text.View()) + '\0';
  }
  [[nodiscard]] std::string piece(std::size_t index) const { return content.substr(index * pieceSize, pieceSize); }
  [[nodiscard]] std::size_t pieces() const { return (content.size() + pieceSize - 1) / pieceSize; }
};

// Bytes no two pieces of which are alike.
[[nodiscard]] inline std::string pieceContent(std::size_t size, unsigned seed = 0) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) {
    content[i] = static_cast<char>((i * 131 + i / 977 + seed * 7) & 0xff);
  }
  return content;
}

// The manifest of a package of these files, in hex as MANIFEST carries it.
[[nodiscard]] inline std::string manifestOf(const std::vector<PieceFile>& files) {
  brisvane::Sha256 sha;
  for (const auto& file : files) brisvane::addToManifest(sha, file.list());
  const auto digest = sha.finish();
  return brisvane::toHex(digest.data(), digest.size());
}

}  // namespace testsupport
