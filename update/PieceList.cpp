#include "update/PieceList.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "platform/fs/FileException.h"
#include "protocol/Extension.h"
#include "protocol/FileName.h"
#include "update/PacketInfo.h"

namespace brisvane {

namespace {

constexpr std::size_t kHexDigits = 2 * sizeof(Sha256Digest);

CString decimal(std::uint64_t value) { return CString(std::to_string(value).c_str()); }

}  // namespace

std::optional<std::uint64_t> unsignedProperty(const CParse& info, const char* key) {
  CString text;
  if (!info.GetProperty(key, text) || text.IsEmpty()) {
    return std::nullopt;
  }
  const std::string_view digits = text.View();
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::uint64_t PieceList::pieceLength(std::size_t index) const {
  const std::uint64_t offset = index * pieceSize;
  return offset >= size ? 0 : std::min(pieceSize, size - offset);
}

void PieceList::encode(CParse& info) const {
  std::string hex;
  hex.reserve(pieces.size() * kHexDigits);
  for (const auto& digest : pieces) {
    hex += toHex(digest.data(), digest.size());
  }
  info.SetProperty(kInfoFileName, name);
  info.SetProperty(kInfoSize, decimal(size));
  info.SetProperty(kInfoPieceSize, decimal(pieceSize));
  info.SetProperty(kInfoPieces, CString(hex.c_str()));
}

std::optional<PieceList> PieceList::decode(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  PieceList list;
  CString hex;
  const auto size = unsignedProperty(info, kInfoSize);
  const auto pieceSize = unsignedProperty(info, kInfoPieceSize);
  if (!info.GetProperty(kInfoFileName, list.name) || !isBareFileName(list.name) || !size || !pieceSize ||
      *pieceSize < kExtensionPieceSizeMin || *pieceSize > kExtensionPieceSizeMax) {
    return std::nullopt;
  }
  info.GetProperty(kInfoPieces, hex);
  list.size = *size;
  list.pieceSize = *pieceSize;
  // The count is bounded by the info block the digests came in.
  const std::uint64_t count = pieceCount(list.size, list.pieceSize);
  if (static_cast<std::uint64_t>(hex.GetLength()) != count * kHexDigits) {
    return std::nullopt;
  }
  list.pieces.resize(count);
  const std::string_view digits = hex.View();
  for (std::size_t i = 0; i < count; ++i) {
    if (!parseHex(digits.substr(i * kHexDigits, kHexDigits), list.pieces[i].data(), list.pieces[i].size())) {
      return std::nullopt;
    }
  }
  return list;
}

std::optional<PieceList> PieceList::ofFile(const CString& name, CFile& file, std::uint64_t pieceSize,
                                           std::vector<char>* onlyPiece) {
  PieceList list{name, 0, pieceSize, {}};
  std::vector<char> buffer;
  try {
    list.size = file.GetLength();
    // No larger than the file: most files of a package are far smaller than a piece.
    buffer.resize(static_cast<std::size_t>(std::min(pieceSize, list.size)));
    file.SeekToBegin();
    for (std::uint64_t done = 0; done < list.size;) {
      const std::uint64_t want = std::min(pieceSize, list.size - done);
      std::uint64_t got = 0;
      while (got < want) {
        const UINT read = file.Read(buffer.data() + got, static_cast<UINT>(want - got));
        if (read == 0) {
          return std::nullopt;  // shorter than it said
        }
        got += read;
      }
      Sha256 sha;
      sha.update(buffer.data(), want);
      list.pieces.push_back(sha.finish());
      done += want;
    }
  } catch (const CFileException&) {
    return std::nullopt;
  }
  if (onlyPiece != nullptr && list.pieces.size() == 1) {
    *onlyPiece = std::move(buffer);
  }
  return list;
}

void PiecePlace::encode(CParse& info) const {
  info.SetProperty(kInfoFileName, name);
  info.SetProperty(kInfoOffset, decimal(offset));
}

std::optional<PiecePlace> PiecePlace::decode(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  PiecePlace place;
  const auto offset = unsignedProperty(info, kInfoOffset);
  if (!info.GetProperty(kInfoFileName, place.name) || !isBareFileName(place.name) || !offset) {
    return std::nullopt;
  }
  place.offset = *offset;
  return place;
}

}  // namespace brisvane
