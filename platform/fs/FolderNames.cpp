/*
 * Files each name under its folded form. The spelling lowest in byte order sits in first_, and
 * further spellings that fold alike sit in a sorted vector in others_. Adding and removing move
 * entries between the two to keep that order, and a lookup relies on it to give the same answer
 * whatever order the names arrived in.
 */
#include "platform/fs/FolderNames.h"

#include <algorithm>
#include <utility>

#include "platform/text/CodePage.h"

namespace platform {
namespace {

bool byName(const FolderNames::Entry& entry, std::string_view name) { return entry.name < name; }

}  // namespace

std::string foldedName(std::string_view name, UINT codePage) {
  std::string folded(name);
  for (std::size_t pos = 0; pos < folded.size();) {
    const auto byte = static_cast<unsigned char>(folded[pos]);
    // A byte below 0x80 where a character starts is a character of its own in every code page.
    const std::size_t length = byte < 0x80 ? 1 : charLengthAt(codePage, folded, pos);
    if (byte >= 'A' && byte <= 'Z') folded[pos] = static_cast<char>(byte - 'A' + 'a');
    // Stepping by the whole character passes over a trail byte that happens to lie between A and
    // Z, which must stay as it is.
    pos += length;
  }
  return folded;
}

void FolderNames::add(std::string_view name, Kind kind) {
  std::string folded = foldedName(name, codePage_);
  const auto [first, added] = first_.try_emplace(folded, Entry{std::string(name), kind});
  if (added) {
    ++size_;
    return;
  }
  if (first->second.name == name) {
    first->second.kind = kind;
    return;
  }
  Entry other{std::string(name), kind};
  // With readme held and README added, README is lower (R is 0x52, r is 0x72) and takes first_,
  // while readme goes on to others_.
  if (other.name < first->second.name) std::swap(other, first->second);
  std::vector<Entry>& spellings = others_[std::move(folded)];
  const auto at = std::lower_bound(spellings.begin(), spellings.end(), other.name, byName);
  if (at != spellings.end() && at->name == other.name) {
    at->kind = other.kind;
    return;
  }
  spellings.insert(at, std::move(other));
  ++size_;
}

void FolderNames::remove(std::string_view name) {
  const std::string folded = foldedName(name, codePage_);
  const auto first = first_.find(folded);
  if (first == first_.end()) return;
  const auto others = others_.find(folded);
  if (first->second.name == name) {
    if (others == others_.end()) {
      first_.erase(first);
    } else {
      // The front of the sorted vector is next in byte order, so it takes over. A vector left
      // empty is erased, because front() here needs at least one entry.
      first->second = std::move(others->second.front());
      others->second.erase(others->second.begin());
      if (others->second.empty()) others_.erase(others);
    }
    --size_;
    return;
  }
  if (others == others_.end()) return;
  std::vector<Entry>& spellings = others->second;
  const auto at = std::lower_bound(spellings.begin(), spellings.end(), name, byName);
  if (at == spellings.end() || at->name != name) return;
  spellings.erase(at);
  --size_;
  if (spellings.empty()) others_.erase(others);
}

const FolderNames::Entry* FolderNames::match(std::string_view name) const {
  const std::string folded = foldedName(name, codePage_);
  const auto first = first_.find(folded);
  if (first == first_.end()) return nullptr;
  // While no folded name has a second spelling, the single candidate is the answer even when its
  // case differs.
  if (first->second.name == name || others_.empty()) return &first->second;
  if (const auto others = others_.find(folded); others != others_.end()) {
    const std::vector<Entry>& spellings = others->second;
    const auto at = std::lower_bound(spellings.begin(), spellings.end(), name, byName);
    if (at != spellings.end() && at->name == name) return &*at;
  }
  return &first->second;
}

}  // namespace platform
