#pragma once

// A file's piece list as the extension carries it (packet 120): its bare name, its
// length, the length of its pieces and each piece's SHA-256, and the place of one
// piece (packets 121 and 122). Either end makes and reads them here, so both read
// the wire one way.

#include <cstdint>
#include <optional>
#include <string_view>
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
  // The list of an open file in pieces of pieceSize, each read at its offset and
  // digested on one of a few threads; none when it cannot be read whole. The file's
  // position is left as it was. A file of one piece leaves its bytes in *onlyPiece
  // (when given), so that it need not be read again to be sent.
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

// The digest that names a package in the extension (kInfoManifest): of every piece
// list in the order sent, its name, lengths and digests, so that two packages share
// it only when every file and every piece is the same.
void addToManifest(Sha256& manifest, const PieceList& list);

// A manifest as its property carries it (64 hex digits); none for anything else.
[[nodiscard]] std::optional<Sha256Digest> manifestProperty(const CParse& info);

// Which pieces of each file a site holds (HELD of packet 124): one entry per piece
// list, in the order the lists were sent, true for a piece held.
using HeldPieces = std::vector<std::vector<bool>>;
[[nodiscard]] CString encodeHeld(const HeldPieces& held);
// The pieces named in a HELD text for lists of the piece counts given; none when it
// names a list or a piece that is not there or is not in its form.
[[nodiscard]] std::optional<HeldPieces> decodeHeld(std::string_view text, const std::vector<std::size_t>& counts);

// The pieces a site holds the start of, from a transfer that broke inside them
// (PARTIAL of packet 124): the console sends only the rest of each, from `bytes` on.
// The held start is not checked before the rest comes, only the whole piece is.
struct HeldPart {
  std::size_t file = 0;   // the piece list's index, in the order the lists were sent
  std::size_t piece = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const HeldPart&, const HeldPart&) = default;
};
using HeldParts = std::vector<HeldPart>;
// "<list>:<piece>+<bytes>", entries separated by ';'.
[[nodiscard]] CString encodeHeldParts(const HeldParts& parts);
// The parts a PARTIAL text names for lists of the piece counts given; none when it
// names a list or a piece that is not there, no bytes, or is not in its form.
[[nodiscard]] std::optional<HeldParts> decodeHeldParts(std::string_view text, const std::vector<std::size_t>& counts);

// Whether an info block offers or takes up the extension in this build's revision or a later one.
[[nodiscard]] bool speaksExtension(const CParse& info);
// The same for a packet's info block.
[[nodiscard]] bool speaksExtension(const Network_Packet& packet);

// A decimal property that fits 64 bits, none otherwise.
[[nodiscard]] std::optional<std::uint64_t> unsignedProperty(const CParse& info, const char* key);

}  // namespace brisvane
