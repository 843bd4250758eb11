#pragma once

// The tree control (SysTreeView32): items with a text, a value and children, one of
// them selected.
//
// Items are added with TVM_INSERTITEMA (always at the end of their parent's list).
// An item inserted with cChildren 1 (or I_CHILDRENCALLBACK) may get children
// lazily: the first TVM_EXPAND sends TVN_ITEMEXPANDINGA to the parent, which adds
// them then. TVM_SELECTITEM with TVGN_CARET selects an item (null: none) and, when
// the selection changes, sends TVN_SELCHANGEDA with the old and the new item.
// Handles are checked: a message naming an item the tree does not hold fails.
//
// Used on the thread that owns the tree; the parent's notification handlers run
// inside the messages that notify.

#include <string_view>

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/controls/Notify.h"

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

struct TVITEMA {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
using LPTVITEMA = TVITEMA*;

struct TVINSERTSTRUCTA {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMA item;
};

struct NMTREEVIEWA {
  NMHDR hdr;
  UINT action;
  TVITEMA itemOld;
  TVITEMA itemNew;
  POINT ptDrag;
};
using LPNMTREEVIEWA = NMTREEVIEWA*;

inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x10000));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<std::intptr_t>(-0x0FFFE));

inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_CHILDREN = 0x0040;
inline constexpr int I_CHILDRENCALLBACK = -1;

inline constexpr UINT TVM_INSERTITEMA = 0x1100;
inline constexpr UINT TVM_EXPAND = 0x1102;
inline constexpr UINT TVM_GETCOUNT = 0x1105;
inline constexpr UINT TVM_GETNEXTITEM = 0x110A;
inline constexpr UINT TVM_SELECTITEM = 0x110B;
inline constexpr UINT TVM_GETITEMA = 0x110C;

inline constexpr WPARAM TVE_EXPAND = 0x0002;

inline constexpr WPARAM TVGN_ROOT = 0x0000;
inline constexpr WPARAM TVGN_NEXT = 0x0001;
inline constexpr WPARAM TVGN_PARENT = 0x0003;
inline constexpr WPARAM TVGN_CHILD = 0x0004;
inline constexpr WPARAM TVGN_CARET = 0x0009;

inline constexpr UINT TVC_UNKNOWN = 0;

inline constexpr UINT TVN_FIRST = 0U - 400U;
inline constexpr UINT TVN_SELCHANGEDA = TVN_FIRST - 2;
inline constexpr UINT TVN_ITEMEXPANDINGA = TVN_FIRST - 5;

namespace platform {

LRESULT treeViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Finds the item named by a path of item texts: the first root item whose text
// begins the path, then among its children (expanded on the way) the one whose text
// comes next, and so on; texts are separated by "\" unless a text ends in one
// ("C:\" then "data" for "C:\data"). A text matches exactly, else without regard to
// case. Null when some part is not there. On the tree's thread; expanding notifies
// the parent.
[[nodiscard]] BRISVANE_API HTREEITEM findTreeItemByPath(HWND tree, std::string_view path);

}  // namespace platform
