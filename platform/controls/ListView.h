#pragma once

// The list-view control (SysListView32) in report view: columns, and rows of an item
// text with one text per further column (sub-items), an image index, a value and a
// selection state.
//
// LVM_INSERTITEMA puts an item at the position given (past the end: appended) and
// answers its index, -1 on failure; LVM_SETITEMA and LVM_SETITEMTEXTA set the item's
// own text (sub-item 0) or a sub-item's. As on the platform, a sub-item without a
// column is dropped (the call fails and nothing is kept), and a column inserted
// later starts empty for every row. LVM_GETITEMTEXTA copies a text into the
// caller's buffer, cut to fit and always ended with a zero byte, and answers its
// length. With LVS_SINGLESEL, selecting an item deselects the others. Indexes are
// checked: a message naming a row or column the list does not hold fails. It paints
// the report view: a header of the column headings, then a row per item with its
// texts in their columns, the selected rows highlighted.
//
// Used on the thread that owns the list.

#include "platform/Api.h"
#include "platform/WinTypes.h"

struct LVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};
using LPLVITEMA = LVITEMA*;

struct LVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
};
using LPLVCOLUMNA = LVCOLUMNA*;

inline constexpr const char* WC_LISTVIEWA = "SysListView32";

inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;

inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;

inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr int LVCFMT_LEFT = 0x0000;

inline constexpr LPARAM LVNI_ALL = 0x0000;
inline constexpr LPARAM LVNI_SELECTED = 0x0002;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;
inline constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;
inline constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETCOLUMNA = LVM_FIRST + 25;
inline constexpr UINT LVM_INSERTCOLUMNA = LVM_FIRST + 27;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;
inline constexpr UINT LVM_SETITEMTEXTA = LVM_FIRST + 46;

namespace platform {

LRESULT listViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform
