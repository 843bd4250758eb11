/*
 * Packs a ShellItem into the bytes of an item list and reads such bytes back. Encoding builds the
 * whole list in a vector before the shell's allocator is asked for a block, so an item that cannot
 * be named takes no block and no reference. Reading walks the ids from the front and accepts them
 * only in the order that encoding writes them: none, one network id, or a drive id followed by
 * folder ids. SHGetPathFromIDListA reads through the same walk.
 */
#include "platform/shell/ItemIdList.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "platform/shell/Malloc.h"
#include "platform/text/CodePage.h"

namespace platform {

namespace {

constexpr BYTE kDriveId = 'D';
constexpr BYTE kFolderId = 'F';
constexpr BYTE kNetworkId = 'N';
constexpr std::size_t kCountSize = sizeof(USHORT);
// No list the shell makes comes near this; a longer one is taken as malformed.
constexpr std::size_t kLongestList = 64 * 1024;

// The count covers itself, the kind byte and the payload: the folder "data" takes 2 + 1 + 4 = 7
// bytes. The caller keeps the payload short enough for 16 bits, since the cast would cut a larger
// count.
void appendId(std::vector<BYTE>& bytes, BYTE kind, std::string_view payload) {
  const auto count = static_cast<USHORT>(kCountSize + 1 + payload.size());
  const auto at = bytes.size();
  bytes.resize(at + count);
  std::memcpy(bytes.data() + at, &count, kCountSize);
  bytes[at + kCountSize] = kind;
  if (!payload.empty()) {
    std::memcpy(bytes.data() + at + kCountSize + 1, payload.data(), payload.size());
  }
}

bool isDriveRootForm(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// The folder names after "X:\", split at each backslash that is a character of its own.
std::vector<std::string_view> folderNames(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 3;
  std::size_t pos = 3;
  // The loop also visits the position just past the end, so a last name without a closing
  // backslash is kept: "C:\a\b" gives "a" at position 4 and "b" at 6.
  while (pos <= path.size()) {
    const std::size_t length = pos < path.size() ? charLengthAt(path, pos) : 1;
    if (pos == path.size() || (length == 1 && path[pos] == '\\')) {
      // Doubled or trailing backslashes leave an empty name, which is dropped; "C:\" gives no
      // names.
      if (pos > start) {
        names.push_back(path.substr(start, pos - start));
      }
      start = pos + 1;
    }
    // A length of 0 still moves on by one byte, or the loop would not end.
    pos += length == 0 ? 1 : length;
  }
  return names;
}

std::optional<std::vector<BYTE>> encode(const ShellItem& item) {
  std::vector<BYTE> bytes;
  switch (item.kind) {
    case ShellItem::Kind::Desktop:
      break;
    case ShellItem::Kind::Network:
      appendId(bytes, kNetworkId, {});
      break;
    case ShellItem::Kind::Folder: {
      if (!isDriveRootForm(item.path)) {
        return std::nullopt;
      }
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item.path[0])));
      appendId(bytes, kDriveId, std::string_view(&letter, 1));
      for (const auto name : folderNames(item.path)) {
        // 65535 - 2 - 1 = 65532 bytes is the longest name whose count still fits a USHORT.
        if (name.size() > 0xFFFF - kCountSize - 1) {
          return std::nullopt;
        }
        appendId(bytes, kFolderId, name);
      }
      break;
    }
  }
  bytes.resize(bytes.size() + kCountSize, 0);  // the ending count
  return bytes;
}

}  // namespace

LPITEMIDLIST makeItemIdList(const ShellItem& item) {
  const auto bytes = encode(item);
  IMalloc* allocator = nullptr;
  if (!bytes || FAILED(SHGetMalloc(&allocator))) {
    return nullptr;
  }
  void* block = allocator->Alloc(bytes->size());
  allocator->Release();
  if (block != nullptr) {
    std::memcpy(block, bytes->data(), bytes->size());
  }
  return static_cast<LPITEMIDLIST>(block);
}

std::optional<ShellItem> readItemIdList(LPCITEMIDLIST list) {
  if (list == nullptr) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const BYTE*>(list);
  ShellItem item;
  std::size_t at = 0;
  for (;;) {
    USHORT count = 0;
    // Copied rather than read in place because ids may start at odd offsets: after a drive id (4
    // bytes) and "data" (7), the next count is at 11.
    std::memcpy(&count, bytes + at, kCountSize);
    if (count == 0) {
      return item;
    }
    // A count of 1 or 2 has no room for the kind byte and would make the payload length below
    // wrap.
    if (count <= kCountSize || at + count > kLongestList) {
      return std::nullopt;
    }
    const BYTE kind = bytes[at + kCountSize];
    const std::string_view payload(reinterpret_cast<const char*>(bytes + at + kCountSize + 1), count - kCountSize - 1);
    // Kind Desktop also means that no id has been read yet, so a second drive or network id is
    // refused.
    if (kind == kNetworkId && item.kind == ShellItem::Kind::Desktop && payload.empty()) {
      item.kind = ShellItem::Kind::Network;
    } else if (kind == kDriveId && item.kind == ShellItem::Kind::Desktop && payload.size() == 1) {
      item.kind = ShellItem::Kind::Folder;
      item.path = std::string(payload) + ":\\";
    } else if (kind == kFolderId && item.kind == ShellItem::Kind::Folder && !payload.empty()) {
      // "C:\" already ends in a backslash, "C:\a" does not.
      if (item.path.back() != '\\') {
        item.path += '\\';
      }
      item.path += payload;
    } else {
      return std::nullopt;
    }
    at += count;
  }
}

}  // namespace platform

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  if (path == nullptr) {
    return FALSE;
  }
  path[0] = '\0';
  const auto item = platform::readItemIdList(list);
  // A path of exactly MAX_PATH characters is refused: its ending null would not fit.
  if (!item || item->kind != platform::ShellItem::Kind::Folder || item->path.size() >= static_cast<std::size_t>(MAX_PATH)) {
    return FALSE;
  }
  std::memcpy(path, item->path.c_str(), item->path.size() + 1);
  return TRUE;
}
