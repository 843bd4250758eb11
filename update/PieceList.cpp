#include "update/PieceList.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/FileException.h"
#include "protocol/Extension.h"
#include "protocol/FileName.h"
#include "update/FileRange.h"
#include "update/PacketInfo.h"
#include "update/SideBySide.h"

namespace brisvane {

namespace {

constexpr std::size_t kHexDigits = 2 * sizeof(Sha256Digest);

CString decimal(std::uint64_t value) { return CString(std::to_string(value).c_str()); }

// Threads that digest one file's pieces at once.
constexpr std::size_t kDigestThreads = 4;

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

bool speaksExtension(const CParse& info) {
  const auto revision = unsignedProperty(info, kInfoExtension);
  return revision && *revision >= static_cast<std::uint64_t>(kExtensionRevision);
}

bool speaksExtension(const Network_Packet& packet) {
  CParse info;
  info.Decode(packetInfoText(packet));
  return speaksExtension(info);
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
  try {
    list.size = file.GetLength();
  } catch (const CFileException&) {
    return std::nullopt;
  }
  const std::size_t count = pieceCount(list.size, pieceSize);
  list.pieces.resize(count);
  const int fd = static_cast<int>(file.m_hFile);
  if (count == 1) {
    // Most files of a package are far smaller than a piece: one read, into a buffer
    // no larger than the file, which the send may then use as it is.
    std::vector<char> buffer(static_cast<std::size_t>(list.size));
    if (!readAt(fd, buffer.data(), list.size, 0)) {
      return std::nullopt;
    }
    Sha256 sha;
    sha.update(buffer.data(), buffer.size());
    list.pieces[0] = sha.finish();
    if (onlyPiece != nullptr) {
      *onlyPiece = std::move(buffer);
    }
    return list;
  }
  // Pieces are digested apart, so a large file's are digested on several threads at
  // once, each reading its own pieces at their offsets.
  const bool whole = sideBySide(count, kDigestThreads, [&]() -> SideWorker {
    return [&, buffer = std::vector<char>(pieceSize)](std::size_t index) mutable {
      const std::uint64_t want = list.pieceLength(index);
      // Shorter than it said, or unreadable.
      if (!readAt(fd, buffer.data(), want, index * pieceSize)) return false;
      Sha256 sha;
      sha.update(buffer.data(), want);
      list.pieces[index] = sha.finish();
      return true;
    };
  });
  if (!whole) {
    return std::nullopt;
  }
  return list;
}

void addToManifest(Sha256& manifest, const PieceList& list) {
  // Each length before the bytes it measures: no two different lists feed the same bytes.
  const auto word = [&manifest](std::uint64_t value) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    manifest.update(bytes, sizeof bytes);
  };
  const std::string_view name = list.name.View();
  word(name.size());
  manifest.update(name.data(), name.size());
  word(list.size);
  word(list.pieceSize);
  word(list.pieces.size());
  for (const auto& digest : list.pieces) manifest.update(digest.data(), digest.size());
}

std::optional<Sha256Digest> manifestProperty(const CParse& info) {
  CString text;
  Sha256Digest digest{};
  if (!info.GetProperty(kInfoManifest, text) || !parseHex(text.View(), digest.data(), digest.size())) {
    return std::nullopt;
  }
  return digest;
}

CString encodeHeld(const HeldPieces& held) {
  std::string text;
  for (std::size_t file = 0; file < held.size(); ++file) {
    std::string ranges;
    const auto& pieces = held[file];
    for (std::size_t i = 0; i < pieces.size();) {
      if (!pieces[i]) {
        ++i;
        continue;
      }
      std::size_t last = i;
      while (last + 1 < pieces.size() && pieces[last + 1]) ++last;
      if (!ranges.empty()) ranges += ',';
      ranges += std::to_string(i) + '-' + std::to_string(last);
      i = last + 1;
    }
    if (ranges.empty()) continue;
    if (!text.empty()) text += ';';
    text += std::to_string(file) + ':' + ranges;
  }
  return CString(text.c_str());
}

namespace {

std::optional<std::size_t> decimalAt(std::string_view& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<HeldPieces> decodeHeld(std::string_view text, const std::vector<std::size_t>& counts) {
  HeldPieces held(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) held[i].assign(counts[i], false);
  while (!text.empty()) {
    const auto file = decimalAt(text);
    if (!file || *file >= counts.size() || !take(text, ':')) return std::nullopt;
    do {
      const auto first = decimalAt(text);
      if (!first || !take(text, '-')) return std::nullopt;
      const auto last = decimalAt(text);
      if (!last || *last < *first || *last >= counts[*file]) return std::nullopt;
      for (std::size_t piece = *first; piece <= *last; ++piece) held[*file][piece] = true;
    } while (take(text, ','));
    if (!text.empty() && (!take(text, ';') || text.empty())) return std::nullopt;
  }
  return held;
}

CString encodeHeldParts(const HeldParts& parts) {
  std::string text;
  for (const HeldPart& part : parts) {
    if (!text.empty()) text += ';';
    text += std::to_string(part.file) + ':' + std::to_string(part.piece) + '+' + std::to_string(part.bytes);
  }
  return CString(text.c_str());
}

std::optional<HeldParts> decodeHeldParts(std::string_view text, const std::vector<std::size_t>& counts) {
  HeldParts parts;
  while (!text.empty()) {
    const auto file = decimalAt(text);
    if (!file || *file >= counts.size() || !take(text, ':')) return std::nullopt;
    const auto piece = decimalAt(text);
    if (!piece || *piece >= counts[*file] || !take(text, '+')) return std::nullopt;
    std::uint64_t bytes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
    if (error != std::errc() || end == text.data() || bytes == 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    // One part a piece, and few in all: a site reports at most kMostHeldParts.
    if (parts.size() >= kMostHeldParts) return std::nullopt;
    for (const HeldPart& part : parts) {
      if (part.file == *file && part.piece == *piece) return std::nullopt;
    }
    parts.push_back({*file, *piece, bytes});
    if (!text.empty() && (!take(text, ';') || text.empty())) return std::nullopt;
  }
  return parts;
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
