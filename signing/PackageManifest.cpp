#include "signing/PackageManifest.h"

#include <charconv>
#include <set>

#include "parse/Parse.h"

namespace brisvane {

namespace {

constexpr const char* kFormat = "1";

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

bool readHeader(const CParse& line, PackageManifest& manifest, std::string& why) {
  CString format;
  CString key;
  if (!line.GetProperty("BRISVANE_MANIFEST", format) || format.Compare(kFormat) != 0) {
    why = "it is not a package manifest of a known form";
    return false;
  }
  auto parsedKey = line.GetProperty("KEY", key) ? PackagePublicKey::fromText(std::string_view(key)) : std::nullopt;
  if (!line.GetProperty("VERSION", manifest.version) || !parsedKey) {
    why = "its first line names no version or no key";
    return false;
  }
  manifest.key = *parsedKey;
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
  header.SetProperty("BRISVANE_MANIFEST", kFormat);
  header.SetProperty("VERSION", version);
  header.SetProperty("KEY", key.text().c_str());
  std::string text = encodeLine(header);
  for (const auto& entry : files) {
    CParse line;
    line.SetProperty("FILE", entry.path);
    line.SetProperty("SIZE", sizeText(entry.size).c_str());
    line.SetProperty("SHA256", toHex(entry.sha256.data(), entry.sha256.size()).c_str());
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

bool PackageManifest::signatureVerifies() const { return key.verifies(signedText(), signature); }

}  // namespace brisvane
