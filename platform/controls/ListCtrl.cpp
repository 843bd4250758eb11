#include "platform/controls/ListCtrl.h"

#include <string>

#include "platform/controls/ControlClasses.h"

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  platform::registerControlClasses();
  const HWND parentWindow = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  const DWORD kind = parentWindow != nullptr ? WS_CHILD : 0;
  return CreateEx(0, WC_LISTVIEWA, "", style | kind, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parentWindow,
                  parentWindow != nullptr ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr);
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMNA given{};
  given.mask = LVCF_TEXT | LVCF_FMT;
  given.pszText = const_cast<LPSTR>(heading);
  given.fmt = format;
  if (width != -1) {
    given.mask |= LVCF_WIDTH;
    given.cx = width;
  }
  if (subItem != -1) {
    given.mask |= LVCF_SUBITEM;
    given.iSubItem = subItem;
  }
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&given)));
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMNA* query) const {
  return static_cast<BOOL>(SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(query)));
}

int CListCtrl::GetColumnCount() const {
  int count = 0;
  LVCOLUMNA query{};
  while (GetColumn(count, &query)) ++count;
  return count;
}

int CListCtrl::InsertItem(const LVITEMA* item) {
  return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

int CListCtrl::InsertItem(int item, LPCSTR text) { return InsertItem(LVIF_TEXT, item, text, 0, 0, 0, 0); }

int CListCtrl::InsertItem(UINT mask, int item, LPCSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
  LVITEMA given{};
  given.mask = mask;
  given.iItem = item;
  given.pszText = const_cast<LPSTR>(text);
  given.state = state;
  given.stateMask = stateMask;
  given.iImage = image;
  given.lParam = param;
  return InsertItem(&given);
}

BOOL CListCtrl::SetItem(const LVITEMA* item) {
  return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::SetItem(int item, int subItem, UINT mask, LPCSTR text, int image, UINT state, UINT stateMask,
                        LPARAM param) {
  LVITEMA given{};
  given.mask = mask;
  given.iItem = item;
  given.iSubItem = subItem;
  given.pszText = const_cast<LPSTR>(text);
  given.iImage = image;
  given.state = state;
  given.stateMask = stateMask;
  given.lParam = param;
  return SetItem(&given);
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCSTR text) {
  LVITEMA given{};
  given.iSubItem = subItem;
  given.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&given)));
}

BOOL CListCtrl::GetItem(LVITEMA* item) const {
  return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

int CListCtrl::GetItemText(int item, int subItem, LPSTR buffer, int length) const {
  LVITEMA query{};
  query.iSubItem = subItem;
  query.pszText = buffer;
  query.cchTextMax = length;
  return static_cast<int>(SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&query)));
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  // Grown until the text fits with room to spare, as the copy is cut to the buffer.
  for (int size = 256;; size *= 2) {
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const int length = GetItemText(item, subItem, buffer.data(), size);
    if (length < size - 1) return CString(buffer.substr(0, static_cast<std::size_t>(length)).c_str());
  }
}

int CListCtrl::GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }

BOOL CListCtrl::DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(item))); }

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMA given{};
  given.state = state;
  given.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&given)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const {
  LVITEMA query{};
  query.mask = LVIF_STATE;
  query.iItem = item;
  query.stateMask = mask;
  return GetItem(&query) ? query.state : 0;
}

int CListCtrl::GetNextItem(int start, int flags) const {
  return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
}

int CListCtrl::GetSelectionMark() const { return GetNextItem(-1, static_cast<int>(LVNI_SELECTED)); }
