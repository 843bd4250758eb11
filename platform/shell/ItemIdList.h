#pragma once

// Item lists: the shell's names for the items of its namespace. A list is a run of
// item ids, each a 16-bit byte count (itself included) and its bytes, ended by a
// count of 0; the empty list names the desktop. A list handed out by the shell is
// allocated with the shell's allocator (Malloc.h) and freed by its receiver.
//
// Here an item is the desktop, a folder of one of the machine's drives (one id for
// the drive, one per folder below it) or the virtual "Network" item, which has no
// file-system path.

#include <optional>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"

struct SHITEMID {
  USHORT cb;
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The file-system path of the item ("C:\data") into path, which holds MAX_PATH
// characters. FALSE, with path emptied, for an item without one (the desktop, the
// virtual item, a malformed list) and for a path that would not fit.
BRISVANE_API BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);

namespace platform {

struct ShellItem {
  enum class Kind { Desktop, Folder, Network };
  Kind kind = Kind::Desktop;
  std::string path;  // a folder's Windows path: "C:\" or "C:\a\b"
};

inline constexpr const char* kNetworkItemName = "Network";

// A new list for the item, allocated with the shell's allocator; null when the
// allocator cannot be had or the item cannot be named (a folder path not of the
// form "X:\...", a name too long for an id).
[[nodiscard]] LPITEMIDLIST makeItemIdList(const ShellItem& item);
// What a list names; nothing for a list that is not well formed.
[[nodiscard]] std::optional<ShellItem> readItemIdList(LPCITEMIDLIST list);

}  // namespace platform
