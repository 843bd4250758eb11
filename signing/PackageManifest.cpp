#include "signing/PackageManifest.h"

#include <charconv>
#include <set>
#include <tuple>

#include "parse/Parse.h"

namespace brisvane {

namespace {

// Form "1" has the whole files' digests only; form "2" adds each piece's; form "3"
// the signing sequence.
constexpr const char* kWholeFormat = "1";
constexpr const char* kPieceFormat = "2";
constexpr const char* kSequenceFormat = "3";
constexpr std::size_t kHexDigits = 2 * std::tuple_size_v<Sha256Digest>;

std::string encodeLine(const CParse& line) {
  CString text;
  line.Encode(text);
  return std::string(text) + "\n";
}

std::string sizeText(unsigned long long size) { return std::to_string(size); }

std::optional<unsigned long long> parseSize(const CString& text) {
  const std::string_view digits(text);
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool decodeLine(std::string_view line, CParse& list) { return list.Decode(CString(std::string(line).c_str())) != 0; }

std::string piecesText(const std::vector<Sha256Digest>& pieces) {
  std::string text;
  text.reserve(pieces.size() * kHexDigits);
  for (const auto& piece : pieces) text += toHex(piece.data(), piece.size());
  return text;
}

std::optional<std::vector<Sha256Digest>> parsePieces(std::string_view text) {
  if (text.size() % kHexDigits != 0) return std::nullopt;
  std::vector<Sha256Digest> pieces(text.size() / kHexDigits);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!parseHex(text.substr(i * kHexDigits, kHexDigits), pieces[i].data(), pieces[i].size())) return std::nullopt;
  }
  return pieces;
}

// The piece size the header names: 0 for the whole-file form; none when the header
// is of no known form.
std::optional<unsigned long long> readPieceSize(const CParse& line) {
  CString format;
  if (!line.GetProperty("BRISVANE_MANIFEST", format)) return std::nullopt;
  if (format.Compare(kWholeFormat) == 0) return 0;
  CString piece;
  if ((format.Compare(kPieceFormat) != 0 && format.Compare(kSequenceFormat) != 0) || !line.GetProperty("PIECE", piece)) {
    return std::nullopt;
  }
  const auto size = parseSize(piece);
  if (!size || *size < kManifestPieceSizeMin || *size > kManifestPieceSizeMax) return std::nullopt;
  return size;
}

bool readHeader(const CParse& line, PackageManifest& manifest, std::string& why) {
  CString key;
  const auto pieceSize = readPieceSize(line);
  if (!pieceSize) {
    why = "it is not a package manifest of a known form";
    return false;
  }
  manifest.pieceSize = *pieceSize;
  auto parsedKey = line.GetProperty("KEY", key) ? PackagePublicKey::fromText(std::string_view(key)) : std::nullopt;
  if (!line.GetProperty("VERSION", manifest.version) || !parsedKey) {
    why = "its first line names no version or no key";
    return false;
  }
  manifest.key = *parsedKey;
  CString format;
  line.GetProperty("BRISVANE_MANIFEST", format);
  if (format.Compare(kSequenceFormat) == 0) {
    CString sequence;
    const auto number = line.GetProperty("SEQUENCE", sequence) ? parseSize(sequence) : std::nullopt;
    if (!number) {
      why = "its first line names no signing sequence";
      return false;
    }
    manifest.sequence = *number;
    CString allowed;
    manifest.allowDowngrade = line.GetProperty("ALLOW_DOWNGRADE", allowed) && allowed.Compare("1") == 0;
  }
  return true;
}

bool readPieces(const CParse& line, unsigned long long pieceSize, ManifestEntry& entry, std::string& why) {
  CString text;
  auto pieces = line.GetProperty("PIECES", text) ? parsePieces(std::string_view(text)) : std::nullopt;
  if (!pieces) {
    why = "the file line of \"" + std::string(entry.path) + "\" has no piece digests";
    return false;
  }
  // Every byte is in exactly one piece, so the list must fit the size.
  if (pieces->size() != pieceCount(entry.size, pieceSize)) {
    why = "the pieces of \"" + std::string(entry.path) + "\" do not cover its size";
    return false;
  }
  entry.pieces = std::move(*pieces);
  return true;
}

bool readEntry(const CParse& line, PackageManifest& manifest, std::set<CString, NameLess>& names, std::string& why) {
  ManifestEntry entry;
  CString size;
  CString digest;
  std::optional<unsigned long long> bytes;
  if (!line.GetProperty("FILE", entry.path) || entry.path.IsEmpty() || !line.GetProperty("SIZE", size) ||
      !(bytes = parseSize(size)) || !line.GetProperty("SHA256", digest) ||
      !parseHex(std::string_view(digest), entry.sha256.data(), entry.sha256.size())) {
    why = "a file line is incomplete";
    return false;
  }
  entry.size = *bytes;
  if (manifest.pieceSize != 0 && !readPieces(line, manifest.pieceSize, entry, why)) return false;
  if (!names.insert(entry.name()).second) {
    why = "it lists two files named " + std::string(entry.name());
    return false;
  }
  manifest.files.push_back(std::move(entry));
  return true;
}

}  // namespace

CString ManifestEntry::name() const {
  const int slash = path.ReverseFind('\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

std::string PackageManifest::signedText() const {
  CParse header;
  header.SetProperty("BRISVANE_MANIFEST", pieceSize == 0 ? kWholeFormat : sequence ? kSequenceFormat : kPieceFormat);
  header.SetProperty("VERSION", version);
  header.SetProperty("KEY", key.text().c_str());
  if (pieceSize != 0) header.SetProperty("PIECE", sizeText(pieceSize).c_str());
  if (pieceSize != 0 && sequence) {
    header.SetProperty("SEQUENCE", sizeText(*sequence).c_str());
    if (allowDowngrade) header.SetProperty("ALLOW_DOWNGRADE", "1");
  }
  std::string text = encodeLine(header);
  for (const auto& entry : files) {
    CParse line;
    line.SetProperty("FILE", entry.path);
    line.SetProperty("SIZE", sizeText(entry.size).c_str());
    line.SetProperty("SHA256", toHex(entry.sha256.data(), entry.sha256.size()).c_str());
    if (pieceSize != 0) line.SetProperty("PIECES", piecesText(entry.pieces).c_str());
    text += encodeLine(line);
  }
  return text;
}

std::string PackageManifest::text() const {
  CParse line;
  line.SetProperty("SIGNATURE", toHex(signature.data(), signature.size()).c_str());
  return signedText() + encodeLine(line);
}

const ManifestEntry* PackageManifest::findByName(const CString& name) const {
  for (const auto& entry : files) {
    if (entry.name().CompareNoCase(name) == 0) return &entry;
  }
  return nullptr;
}

std::optional<PackageManifest> PackageManifest::parse(std::string_view text, std::string& why) {
  PackageManifest manifest;
  // A manifest from the network may list many files: duplicates are found by a set.
  std::set<CString, NameLess> names;
  std::size_t pos = 0;
  bool headerRead = false;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      why = "its last line is not ended";
      return std::nullopt;
    }
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    CParse list;
    if (line.find('\0') != std::string_view::npos || !decodeLine(line, list)) {
      why = "a line is not a property list";
      return std::nullopt;
    }
    CString signature;
    if (!headerRead) {
      if (!readHeader(list, manifest, why)) return std::nullopt;
      headerRead = true;
    } else if (list.GetProperty("SIGNATURE", signature)) {
      if (!parseHex(std::string_view(signature), manifest.signature.data(), manifest.signature.size())) {
        why = "its signature is not 64 bytes of hex";
        return std::nullopt;
      }
      if (pos != text.size()) {
        why = "something follows its signature";
        return std::nullopt;
      }
      // What the signature covers must be what this manifest writes again, so that
      // nothing in the file escapes it.
      if (manifest.signedText() != text.substr(0, static_cast<std::size_t>(line.data() - text.data()))) {
        why = "its lines are not in their written form";
        return std::nullopt;
      }
      return manifest;
    } else if (!readEntry(list, manifest, names, why)) {
      return std::nullopt;
    }
  }
  why = headerRead ? "it has no signature" : "it is empty";
  return std::nullopt;
}

std::optional<unsigned long long> PackageManifest::pieceSizeOf(std::string_view text) {
  const std::string_view line = text.substr(0, text.find('\n'));
  CParse list;
  if (line.find('\0') != std::string_view::npos || !decodeLine(line, list)) return std::nullopt;
  return readPieceSize(list);
}

bool PackageManifest::signatureVerifies() const { return key.verifies(signedText(), signature); }

}  // namespace brisvane
