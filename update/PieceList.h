#pragma once

// A file's piece list as the extension carries it (packet 120): its bare name, its
// length, the length of its pieces and each piece's SHA-256, and the place of one
// piece (packets 121 and 122). Either end makes and reads them here, so both read
// the wire one way.

#include <cstdint>
#include <optional>
#include <vector>

#include "parse/Parse.h"
#include "platform/fs/File.h"
#include "platform/text/String.h"
#include "signing/Sha256.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

struct PieceList {
  CString name;
  std::uint64_t size = 0;
  std::uint64_t pieceSize = 0;
  std::vector<Sha256Digest> pieces;

  // The length of piece `index` (the last may be shorter).
  [[nodiscard]] std::uint64_t pieceLength(std::size_t index) const;

  void encode(CParse& info) const;
  // The list a packet's info block holds; none when it is not one a site may follow:
  // no bare name, a piece length out of bounds, or not one digest for every piece.
  [[nodiscard]] static std::optional<PieceList> decode(const Network_Packet& packet);
  // The list of an open file, read from its start in pieces of pieceSize; none when
  // it cannot be read whole. A file of one piece leaves its bytes in *onlyPiece (when
  // given), so that it need not be read again to be sent.
  [[nodiscard]] static std::optional<PieceList> ofFile(const CString& name, CFile& file, std::uint64_t pieceSize,
                                                       std::vector<char>* onlyPiece = nullptr);
};

// Where a piece lies: FILENAME and OFFSET of packets 121 and 122.
struct PiecePlace {
  CString name;
  std::uint64_t offset = 0;

  void encode(CParse& info) const;
  [[nodiscard]] static std::optional<PiecePlace> decode(const Network_Packet& packet);
};

// A decimal property that fits 64 bits, none otherwise.
[[nodiscard]] std::optional<std::uint64_t> unsignedProperty(const CParse& info, const char* key);

}  // namespace brisvane
