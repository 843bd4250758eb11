/*
 * Turns a package manifest into lines of text and back, and takes only header and file lines that
 * it would itself write byte for byte. headerText and entryText define that form; signedText joins
 * their lines and text adds the signature's. parse goes through the lines in order: the header,
 * whose piece size decides how file lines are read, then the files, then the signature. A file
 * line is tried with readWrittenEntry first, and as a property list when that declines. The signed
 * bytes are kept in signedAsRead, which signatureVerifies checks in a call of its own.
 */
#include "signing/PackageManifest.h"

#include <algorithm>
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
// Two hex digits a byte, so 64 for a SHA-256 digest of 32 bytes.
constexpr std::size_t kHexDigits = 2 * std::tuple_size_v<Sha256Digest>;

// The line end is added here, so callers join encoded lines without a separator. inWrittenForm
// counts on this one extra byte.
std::string encodeLine(const CParse& line) {
  CString text;
  line.Encode(text);
  return std::string(text) + "\n";
}

std::string sizeText(unsigned long long size) { return std::to_string(size); }

// Takes decimal digits and nothing else: an empty text, a sign, a space, a trailing letter or a
// number too large for 64 bits gives none. Leading zeros pass here ("048" is 48), but parse then
// refuses the line, since sizeText writes "48".
std::optional<unsigned long long> parseSize(const CString& text) {
  const std::string_view digits(text);
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The text goes through a C string and so ends at its first NUL. Callers look for a NUL in the
// line first, or the bytes after it would go unread.
bool decodeLine(std::string_view line, CParse& list) { return list.Decode(CString(std::string(line).c_str())) != 0; }

std::string piecesText(const std::vector<Sha256Digest>& pieces) {
  std::string text;
  text.reserve(pieces.size() * kHexDigits);
  for (const auto& piece : pieces) text += toHex(piece.data(), piece.size());
  return text;
}

// The digests stand one after another without separators: 128 digits are two pieces, 130 are
// refused. An empty text gives an empty list, not none, as an empty file has no pieces.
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
  // The lower limit also keeps 0 from being named here, so a result of 0 can only mean the
  // whole-file form.
  if (!size || *size < kManifestPieceSizeMin || *size > kManifestPieceSizeMax) return std::nullopt;
  return size;
}

// Fills the manifest as it goes, so after a failure it is partly set and must be dropped, as parse
// does. Properties this does not know are not reported here: they are missing from the header
// written again, and parse refuses the line for that.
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
  // A SEQUENCE in form "1" or "2" is left unread. headerText then writes none, and the line fails
  // the comparison in parse instead of passing with a sequence nobody looked at.
  if (format.Compare(kSequenceFormat) == 0) {
    CString sequence;
    const auto number = line.GetProperty("SEQUENCE", sequence) ? parseSize(sequence) : std::nullopt;
    if (!number) {
      why = "its first line names no signing sequence";
      return false;
    }
    manifest.sequence = *number;
    CString allowed;
    // A value other than "1" reads as false, and headerText then leaves the property out, so parse
    // refuses such a header too.
    manifest.allowDowngrade = line.GetProperty("ALLOW_DOWNGRADE", allowed) && allowed.Compare("1") == 0;
  }
  return true;
}

// Called only when the manifest has a piece size. entry.size must be set before, as the number of
// pieces is checked against it: with pieces of 1 MiB, a file of 2.5 MiB needs three digests.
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

// Adds an entry read from a line, unless the manifest has a file of its name.
bool addEntry(ManifestEntry entry, PackageManifest& manifest, std::set<CString, NameLess>& names, std::string& why) {
  // The set compares the last part of the path without regard to case, so "a\x.dat" and "b\X.dat"
  // clash: files are sent under that part alone, and one would replace the other.
  if (!names.insert(entry.name()).second) {
    why = "it lists two files named " + std::string(entry.name());
    return false;
  }
  manifest.files.push_back(std::move(entry));
  return true;
}

// The slower reader, for file lines that readWrittenEntry declines. It does not check the written
// form: parse does so afterwards on the entry added last, so a successful call must leave its
// entry at the end of manifest.files.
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
  // In the whole-file form a PIECES property is not read. entryText does not write it either, so
  // parse refuses a line that has one.
  if (manifest.pieceSize != 0 && !readPieces(line, manifest.pieceSize, entry, why)) return false;
  return addEntry(std::move(entry), manifest, names, why);
}

// Reads `prefix` and then a quoted value up to its closing quote, from `line` at pos.
std::optional<std::string_view> writtenValue(std::string_view line, std::size_t& pos, std::string_view prefix) {
  // pos moves only on success, to just behind the closing quote. In FILE "a.dat" SIZE "48" the
  // first prefix takes 6 bytes, the value ends at the quote at 11, and pos becomes 12, the space
  // with which the next prefix begins.
  if (line.substr(pos, prefix.size()) != prefix) return std::nullopt;
  const std::size_t begin = pos + prefix.size();
  const std::size_t end = line.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  pos = end + 1;
  return line.substr(begin, end - begin);
}

// Digits in upper case send the line to the slower reader, where the comparison with the written
// line decides. An empty text passes, as the PIECES of an empty file need.
bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A written path's text undone, when it is one the signer can have written: ASCII
// (in every code page a byte of its own), no space, and every backtick an escape.
std::optional<CString> writtenPath(std::string_view text) {
  std::string path;
  path.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // None here does not refuse the manifest: the line is read again as a property list, which
    // knows the code page.
    if (byte >= 0x80 || byte == ' ' || byte == '\0') return std::nullopt;
    if (byte != '`') {
      path.push_back(text[i]);
      continue;
    }
    // Steps from the backtick to the letter that says what it stands for: "a`sb" becomes "a b". A
    // backtick at the very end has no letter and gives none.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 't': path.push_back('`'); break;
      case 'q': path.push_back('"'); break;
      case 's': path.push_back(' '); break;
      case 'n': path.push_back('\n'); break;
      default: return std::nullopt;
    }
  }
  if (path.empty()) return std::nullopt;
  return CString(path.c_str());
}

// A file line read without the property list, when it is exactly as entryText writes
// it; none otherwise, and the line is then read as a property list. A manifest lists a
// file a line, and this is most of the time spent reading one of many files.
std::optional<ManifestEntry> readWrittenEntry(std::string_view line, unsigned long long pieceSize) {
  // The values are taken in the order entryText writes them, and a failed step leaves the later
  // ones empty. A change to entryText's names, order or spacing needs the same change here, or
  // each line falls back to the slower reader.
  std::size_t pos = 0;
  ManifestEntry entry;
  const auto path = writtenValue(line, pos, "FILE \"");
  const auto decoded = path ? writtenPath(*path) : std::nullopt;
  const auto size = decoded ? writtenValue(line, pos, " SIZE \"") : std::nullopt;
  // The size as sizeText writes it: digits without a leading zero.
  if (!size || size->empty() || (size->size() > 1 && size->front() == '0')) return std::nullopt;
  const auto [end, error] = std::from_chars(size->data(), size->data() + size->size(), entry.size);
  if (error != std::errc() || end != size->data() + size->size()) return std::nullopt;
  const auto digest = writtenValue(line, pos, " SHA256 \"");
  if (!digest || !isLowerHex(*digest) || !parseHex(*digest, entry.sha256.data(), entry.sha256.size())) {
    return std::nullopt;
  }
  if (pieceSize != 0) {
    const auto pieces = writtenValue(line, pos, " PIECES \"");
    auto parsed = pieces && isLowerHex(*pieces) ? parsePieces(*pieces) : std::nullopt;
    // A wrong number of pieces is not reported from here: the line goes on to readPieces, which
    // finds the same and gives the reason.
    if (!parsed || parsed->size() != pieceCount(entry.size, pieceSize)) return std::nullopt;
    entry.pieces = std::move(*parsed);
  }
  // Whatever follows the last value would be lost from the entry although the signature covers it,
  // so the line is then not taken here.
  if (pos != line.size()) return std::nullopt;
  entry.path = *decoded;
  return entry;
}

// The form follows from the fields: no piece size gives "1", a piece size "2", and a sequence with
// it "3". Without a piece size the sequence is not written, and without a sequence the leave to
// downgrade is not. parse compares headers with this text, so changing it makes manifests signed
// before unreadable.
std::string headerText(const PackageManifest& manifest) {
  CParse header;
  header.SetProperty("BRISVANE_MANIFEST",
                     manifest.pieceSize == 0 ? kWholeFormat : manifest.sequence ? kSequenceFormat : kPieceFormat);
  header.SetProperty("VERSION", manifest.version);
  header.SetProperty("KEY", manifest.key.text().c_str());
  if (manifest.pieceSize != 0) header.SetProperty("PIECE", sizeText(manifest.pieceSize).c_str());
  if (manifest.pieceSize != 0 && manifest.sequence) {
    header.SetProperty("SEQUENCE", sizeText(*manifest.sequence).c_str());
    if (manifest.allowDowngrade) header.SetProperty("ALLOW_DOWNGRADE", "1");
  }
  return encodeLine(header);
}

// PIECES is written even for an empty file, with an empty value, whenever the manifest has a piece
// size. readPieces refuses a line without the property.
std::string entryText(const ManifestEntry& entry, unsigned long long pieceSize) {
  CParse line;
  line.SetProperty("FILE", entry.path);
  line.SetProperty("SIZE", sizeText(entry.size).c_str());
  line.SetProperty("SHA256", toHex(entry.sha256.data(), entry.sha256.size()).c_str());
  if (pieceSize != 0) line.SetProperty("PIECES", piecesText(entry.pieces).c_str());
  return encodeLine(line);
}

// What the signature covers must be what the manifest writes again, line for line,
// so that nothing in the file escapes it.
bool inWrittenForm(std::string_view line, const std::string& written) {
  // The written text has the "\n" that parse cut from the line: a line of 100 bytes matches a text
  // of 101.
  return written.size() == line.size() + 1 && written.compare(0, line.size(), line) == 0;
}

}  // namespace

int compareNames(const CString& left, const CString& right) noexcept {
  const std::string_view a = left.View();
  const std::string_view b = right.View();
  // Folds to lower case, which matters for the bytes between "Z" and "a": "_" (95) comes before
  // "a" (97) but would come after "A" (65).
  const auto fold = [](int byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; };
  for (std::size_t i = 0;; ++i) {
    // -1 past the end, which comes before every byte.
    const int x = i < a.size() ? static_cast<unsigned char>(a[i]) : -1;
    const int y = i < b.size() ? static_cast<unsigned char>(b[i]) : -1;
    if (x < 0 && y < 0) return 0;
    // A byte of a multibyte character, or a NUL (where CompareNoCase's text ends).
    if (x >= 0x80 || y >= 0x80 || x == 0 || y == 0) {
      // Compares the whole names again, not the rest from i on, and brings the answer to -1, 0 or
      // 1 like the other returns.
      const int order = left.CompareNoCase(right);
      return (order > 0) - (order < 0);
    }
    // "Data" and "data.x" agree for four bytes; then -1 stands against "." (46), and the shorter
    // name comes first.
    if (fold(x) != fold(y)) return fold(x) < fold(y) ? -1 : 1;
  }
}

CString ManifestEntry::name() const {
  // In "data\colors.dat" the slash is at 4 and the name starts at 5. A path without a folder is
  // its own name.
  const int slash = path.ReverseFind('\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// Entries are written in the order of files, so sorting them after signing would change the signed
// bytes.
std::string PackageManifest::signedText() const {
  std::string text = headerText(*this);
  for (const auto& entry : files) text += entryText(entry, pieceSize);
  return text;
}

std::string PackageManifest::text() const {
  CParse line;
  line.SetProperty("SIGNATURE", toHex(signature.data(), signature.size()).c_str());
  return signedText() + encodeLine(line);
}

// Gives the first match; a manifest from parse has at most one, as addEntry refuses a second. The
// pointer is into files and ends with a change to that list.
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
    // The signature's line needs its "\n" as well, so a text cut off anywhere within its last line
    // is refused.
    const std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      why = "its last line is not ended";
      return std::nullopt;
    }
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Before the header is read the piece size is unknown, and with it whether a file line must
    // have PIECES. The signature's line does not begin with FILE and so passes on to the property
    // list below.
    if (headerRead) {
      if (auto entry = readWrittenEntry(line, manifest.pieceSize)) {
        if (!addEntry(std::move(*entry), manifest, names, why)) return std::nullopt;
        continue;
      }
    }
    CParse list;
    if (line.find('\0') != std::string_view::npos || !decodeLine(line, list)) {
      why = "a line is not a property list";
      return std::nullopt;
    }
    CString signature;
    if (!headerRead) {
      if (!readHeader(list, manifest, why)) return std::nullopt;
      if (!inWrittenForm(line, headerText(manifest))) {
        why = "its lines are not in their written form";
        return std::nullopt;
      }
      headerRead = true;
    } else if (list.GetProperty("SIGNATURE", signature)) {
      if (!parseHex(std::string_view(signature), manifest.signature.data(), manifest.signature.size())) {
        why = "its signature is not 64 bytes of hex";
        return std::nullopt;
      }
      // pos is already behind the signature's line. Bytes after it would be covered by no
      // signature, so the text must end there.
      if (pos != text.size()) {
        why = "something follows its signature";
        return std::nullopt;
      }
      // The line is a view into text, so the difference of the pointers is the offset at which the
      // signature's line begins. All bytes before it are kept, line ends included.
      manifest.signedAsRead = std::string(text.substr(0, static_cast<std::size_t>(line.data() - text.data())));
      return manifest;
    } else if (!readEntry(list, manifest, names, why)) {
      return std::nullopt;
    } else if (!inWrittenForm(line, entryText(manifest.files.back(), manifest.pieceSize))) {
      why = "its lines are not in their written form";
      return std::nullopt;
    }
  }
  why = headerRead ? "it has no signature" : "it is empty";
  return std::nullopt;
}

std::optional<unsigned long long> PackageManifest::pieceSizeOf(std::string_view text) {
  // With no "\n" in the text, find gives npos and the whole text is taken as the line.
  const std::string_view line = text.substr(0, text.find('\n'));
  CParse list;
  if (line.find('\0') != std::string_view::npos || !decodeLine(line, list)) return std::nullopt;
  return readPieceSize(list);
}

bool PackageManifest::signatureVerifies() const {
  // After parse the text is not empty, as it holds at least the header, and the fields are not
  // looked at: a field changed later would not show here. A manifest made in memory is written out
  // first.
  return key.verifies(signedAsRead.empty() ? signedText() : signedAsRead, signature);
}

}  // namespace brisvane
