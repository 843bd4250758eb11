/*
 * Turns a list of file records into text and back, one line a file. The writer puts out the names
 * as given, while the parser checks each line's shape, digits, length and name and stops at the
 * first failure, so a caller gets the full list or none. Empty text gives an empty list.
 */
#include "sitecache/CacheIndex.h"

#include <charconv>
#include <set>

namespace brisvane {

namespace {

constexpr std::size_t kHexDigits = 64;
// A record says at most this many files: a package's file list is smaller.
constexpr std::size_t kMaxFiles = 100000;

}  // namespace

bool isCacheableName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // A newline is below 0x20, so an accepted name cannot break its line in the record. Bytes from
    // 0x80 up pass, which lets UTF-8 names through.
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::string formatCacheIndex(const std::vector<CachedFileRecord>& files) {
  std::string text;
  for (const CachedFileRecord& file : files) {
    text += toHex(file.sha256.data(), file.sha256.size());
    text += ' ';
    text += std::to_string(file.size);
    text += ' ';
    text += file.name;
    text += '\n';
  }
  return text;
}

std::optional<std::vector<CachedFileRecord>> parseCacheIndex(std::string_view text) {
  std::vector<CachedFileRecord> files;
  std::set<std::string, std::less<>> names;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // the last line is always ended
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);

    CachedFileRecord file;
    // The shortest line has 64 digits, a space, one length digit, a space and one name character:
    // 64 + 4.
    if (line.size() < kHexDigits + 4 || line[kHexDigits] != ' ') return std::nullopt;
    if (!parseHex(line.substr(0, kHexDigits), file.sha256.data(), file.sha256.size())) return std::nullopt;
    const std::string_view rest = line.substr(kHexDigits + 1);
    // Only the first space splits, so names may contain spaces: "12 my file.txt" is length 12,
    // name "my file.txt".
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || space == 0) return std::nullopt;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + space, file.size);
    if (error != std::errc() || stop != rest.data() + space) return std::nullopt;
    file.name = std::string(rest.substr(space + 1));
    if (!isCacheableName(file.name) || !names.insert(file.name).second) return std::nullopt;
    files.push_back(std::move(file));
    if (files.size() > kMaxFiles) return std::nullopt;
  }
  return files;
}

}  // namespace brisvane
