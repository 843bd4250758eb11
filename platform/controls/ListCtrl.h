#pragma once

// CListCtrl: the list-view control (platform/controls/ListView.h) as a window object.
// Each call sends the matching LVM_ message to the control and answers what it does.

#include "platform/Api.h"
#include "platform/controls/ListView.h"
#include "platform/text/String.h"
#include "platform/window/Wnd.h"

class BRISVANE_API CListCtrl : public CWnd {
 public:
  CListCtrl() = default;

  // A child list of `parent` (a top-level one when null) at `rect`, in report view
  // unless the style names another.
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

  // The index of the new column, -1 on failure.
  int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL GetColumn(int column, LVCOLUMNA* query) const;
  // The number of columns.
  [[nodiscard]] int GetColumnCount() const;

  // The index of the new item, -1 on failure.
  int InsertItem(const LVITEMA* item);
  int InsertItem(int item, LPCSTR text);
  int InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM param);

  BOOL SetItem(const LVITEMA* item);
  BOOL SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask, LPARAM param);
  BOOL SetItemText(int item, int subItem, LPCSTR text);
  BOOL GetItem(LVITEMA* item) const;
  // The text of an item (sub-item 0) or of a sub-item; empty when there is none.
  [[nodiscard]] CString GetItemText(int item, int subItem) const;
  int GetItemText(int item, int subItem, LPSTR buffer, int length) const;

  [[nodiscard]] int GetItemCount() const;
  BOOL DeleteItem(int item);
  BOOL DeleteAllItems();

  // Selection: LVIS_SELECTED in the item's state.
  BOOL SetItemState(int item, UINT state, UINT mask);
  [[nodiscard]] UINT GetItemState(int item, UINT mask) const;
  // The next item after `start` (-1: the first) with the states `flags` names, -1 when none.
  [[nodiscard]] int GetNextItem(int start, int flags) const;
  // The first selected item, -1 when none is.
  [[nodiscard]] int GetSelectionMark() const;
};
