#include "platform/controls/ListView.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

struct Column {
  std::string text;
  int format = LVCFMT_LEFT;
  int width = 0;
  int subItem = 0;
};

struct Row {
  std::vector<std::string> texts;  // one per column; [0] is the item's own text
  int image = 0;
  LPARAM param = 0;
  UINT state = 0;
};

struct ListState {
  std::vector<Column> columns;
  // A deque: hosts insert each item at the top, which a vector makes quadratic.
  std::deque<Row> rows;
};

// A list without columns still holds the item texts, as the platform's does.
std::size_t textSlots(const ListState& state) { return std::max<std::size_t>(state.columns.size(), 1); }

bool validRow(const ListState& state, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < state.rows.size();
}

bool validSubItem(const ListState& state, int subItem) {
  return subItem >= 0 && static_cast<std::size_t>(subItem) < textSlots(state);
}

// Copies text into a caller's buffer of `capacity` bytes, cut to fit and ended with
// a zero byte; the number of bytes copied before it.
int copyText(const std::string& text, LPSTR buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void applyState(ListState& state, DWORD style, std::size_t index, UINT value, UINT mask) {
  Row& row = state.rows[index];
  row.state = (row.state & ~mask) | (value & mask);
  if ((style & LVS_SINGLESEL) != 0 && (mask & value & LVIS_SELECTED) != 0) {
    for (std::size_t i = 0; i < state.rows.size(); ++i) {
      if (i != index) state.rows[i].state &= ~LVIS_SELECTED;
    }
  }
}

LRESULT insertColumn(ListState& state, int position, const LVCOLUMNA* given) {
  if (given == nullptr || position < 0) return -1;
  Column column;
  if ((given->mask & LVCF_TEXT) != 0 && given->pszText != nullptr) column.text = given->pszText;
  if ((given->mask & LVCF_FMT) != 0) column.format = given->fmt;
  if ((given->mask & LVCF_WIDTH) != 0) column.width = given->cx;
  const auto at = std::min(static_cast<std::size_t>(position), state.columns.size());
  // A new column shows a new sub-item, empty in every row; the first one shows the
  // item texts a list without columns kept.
  const bool first = state.columns.empty();
  column.subItem = first ? 0 : static_cast<int>(state.columns.size());
  state.columns.insert(state.columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(column));
  if (!first) {
    for (Row& row : state.rows) row.texts.emplace_back();
  }
  return static_cast<LRESULT>(at);
}

LRESULT getColumn(const ListState& state, int index, LVCOLUMNA* query) {
  if (query == nullptr || index < 0 || static_cast<std::size_t>(index) >= state.columns.size()) return FALSE;
  const Column& column = state.columns[static_cast<std::size_t>(index)];
  if ((query->mask & LVCF_TEXT) != 0) copyText(column.text, query->pszText, query->cchTextMax);
  if ((query->mask & LVCF_FMT) != 0) query->fmt = column.format;
  if ((query->mask & LVCF_WIDTH) != 0) query->cx = column.width;
  if ((query->mask & LVCF_SUBITEM) != 0) query->iSubItem = column.subItem;
  return TRUE;
}

LRESULT insertItem(ListState& state, DWORD style, const LVITEMA* given) {
  if (given == nullptr || given->iItem < 0 || given->iSubItem != 0) return -1;
  Row row;
  row.texts.resize(textSlots(state));
  if ((given->mask & LVIF_TEXT) != 0 && given->pszText != nullptr) row.texts[0] = given->pszText;
  if ((given->mask & LVIF_IMAGE) != 0) row.image = given->iImage;
  if ((given->mask & LVIF_PARAM) != 0) row.param = given->lParam;
  const auto at = std::min(static_cast<std::size_t>(given->iItem), state.rows.size());
  state.rows.insert(state.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  if ((given->mask & LVIF_STATE) != 0) applyState(state, style, at, given->state, given->stateMask);
  return static_cast<LRESULT>(at);
}

LRESULT setItem(ListState& state, DWORD style, const LVITEMA* given) {
  if (given == nullptr || !validRow(state, given->iItem) || !validSubItem(state, given->iSubItem)) return FALSE;
  const auto index = static_cast<std::size_t>(given->iItem);
  Row& row = state.rows[index];
  if ((given->mask & LVIF_TEXT) != 0) {
    row.texts[static_cast<std::size_t>(given->iSubItem)] = given->pszText != nullptr ? given->pszText : "";
  }
  // Image, value and state belong to the item, not to its sub-items.
  if (given->iSubItem == 0) {
    if ((given->mask & LVIF_IMAGE) != 0) row.image = given->iImage;
    if ((given->mask & LVIF_PARAM) != 0) row.param = given->lParam;
    if ((given->mask & LVIF_STATE) != 0) applyState(state, style, index, given->state, given->stateMask);
  }
  return TRUE;
}

LRESULT getItem(const ListState& state, LVITEMA* query) {
  if (query == nullptr || !validRow(state, query->iItem) || !validSubItem(state, query->iSubItem)) return FALSE;
  const Row& row = state.rows[static_cast<std::size_t>(query->iItem)];
  if ((query->mask & LVIF_TEXT) != 0) {
    copyText(row.texts[static_cast<std::size_t>(query->iSubItem)], query->pszText, query->cchTextMax);
  }
  if ((query->mask & LVIF_IMAGE) != 0) query->iImage = row.image;
  if ((query->mask & LVIF_PARAM) != 0) query->lParam = row.param;
  if ((query->mask & LVIF_STATE) != 0) query->state = row.state & query->stateMask;
  return TRUE;
}

LRESULT getItemText(const ListState& state, int index, LVITEMA* query) {
  if (query == nullptr) return 0;
  if (!validRow(state, index) || !validSubItem(state, query->iSubItem)) {
    copyText(std::string(), query->pszText, query->cchTextMax);
    return 0;
  }
  const Row& row = state.rows[static_cast<std::size_t>(index)];
  return copyText(row.texts[static_cast<std::size_t>(query->iSubItem)], query->pszText, query->cchTextMax);
}

LRESULT setItemText(ListState& state, int index, const LVITEMA* given) {
  if (given == nullptr || !validRow(state, index) || !validSubItem(state, given->iSubItem)) return FALSE;
  state.rows[static_cast<std::size_t>(index)].texts[static_cast<std::size_t>(given->iSubItem)] =
      given->pszText != nullptr ? given->pszText : "";
  return TRUE;
}

// -1 names every item.
LRESULT setItemState(ListState& state, DWORD style, int index, const LVITEMA* given) {
  if (given == nullptr) return FALSE;
  if (index == -1) {
    // Selecting all of a single-selection list selects none but the last.
    for (std::size_t i = 0; i < state.rows.size(); ++i) applyState(state, style, i, given->state, given->stateMask);
    return TRUE;
  }
  if (!validRow(state, index)) return FALSE;
  applyState(state, style, static_cast<std::size_t>(index), given->state, given->stateMask);
  return TRUE;
}

// The first item after `start` (-1: from the top) with every state `flags` names.
LRESULT nextItem(const ListState& state, int start, LPARAM flags) {
  const UINT wanted = (flags & LVNI_SELECTED) != 0 ? LVIS_SELECTED : 0;
  for (std::size_t i = start < 0 ? 0 : static_cast<std::size_t>(start) + 1; i < state.rows.size(); ++i) {
    if ((state.rows[i].state & wanted) == wanted) return static_cast<LRESULT>(i);
  }
  return -1;
}

LRESULT deleteItem(ListState& state, int index) {
  if (!validRow(state, index)) return FALSE;
  state.rows.erase(state.rows.begin() + index);
  return TRUE;
}

constexpr int kRowHeight = font::kCellHeight + 4;
constexpr int kDefaultColumnWidth = 80;

// The report view: a header of the column headings on the button face, then one
// row per item, each text in its column and cut at the column's edge; selected rows
// in the highlight colours.
void paintReport(HDC hdc, const ListState& state, const RECT& client) {
  fillRect(hdc, client, GetSysColor(COLOR_WINDOW));
  std::vector<std::pair<LONG, LONG>> spans;  // each column's left and right
  LONG x = client.left + 1;
  for (const Column& column : state.columns) {
    const LONG width = column.width > 0 ? column.width : kDefaultColumnWidth;
    spans.emplace_back(x, std::min<LONG>(x + width, client.right - 1));
    x += width;
  }
  if (spans.empty()) spans.emplace_back(client.left + 1, client.right - 1);
  const RECT header{client.left + 1, client.top + 1, client.right - 1, client.top + 1 + kRowHeight};
  fillRect(hdc, header, GetSysColor(COLOR_BTNFACE));
  for (std::size_t c = 0; c < state.columns.size(); ++c) {
    const RECT cell{spans[c].first + 2, header.top, spans[c].second, header.bottom};
    drawText(hdc, state.columns[c].text, cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
  }
  LONG y = header.bottom;
  for (const Row& row : state.rows) {
    if (y >= client.bottom - 1) break;
    const RECT line{client.left + 1, y, client.right - 1, std::min<LONG>(y + kRowHeight, client.bottom - 1)};
    COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    if ((row.state & LVIS_SELECTED) != 0) {
      fillRect(hdc, line, GetSysColor(COLOR_HIGHLIGHT));
      ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    const std::size_t shown = std::min(spans.size(), row.texts.size());
    for (std::size_t c = 0; c < shown; ++c) {
      const std::size_t subItem = state.columns.empty() ? 0 : static_cast<std::size_t>(state.columns[c].subItem);
      if (subItem >= row.texts.size()) continue;
      const RECT cell{spans[c].first + 2, line.top, spans[c].second, line.bottom};
      drawText(hdc, row.texts[subItem], cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
    }
    y += kRowHeight;
  }
  frameRect(hdc, client, GetSysColor(COLOR_BTNSHADOW));
}

// Messages that change what the list shows.
bool changesPicture(UINT message) {
  switch (message) {
    case LVM_INSERTCOLUMNA:
    case LVM_INSERTITEMA:
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA:
    case LVM_SETITEMSTATE:
    case LVM_DELETEITEM:
    case LVM_DELETEALLITEMS:
      return true;
    default:
      return false;
  }
}

}  // namespace

LRESULT listViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto state = controlStateOf<ListState>(hwnd);
  if (!state) return DefWindowProcA(hwnd, message, wParam, lParam);
  const auto index = static_cast<int>(static_cast<INT_PTR>(wParam));
  const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
  if (changesPicture(message)) repaintControl(hwnd);
  switch (message) {
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [&](HDC hdc, const RECT& client) { paintReport(hdc, *state, client); });
      return 0;
    case LVM_INSERTCOLUMNA:
      return insertColumn(*state, index, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_GETCOLUMNA:
      return getColumn(*state, index, reinterpret_cast<LVCOLUMNA*>(lParam));
    case LVM_INSERTITEMA:
      return insertItem(*state, style, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMA:
      return setItem(*state, style, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETITEMA:
      return getItem(*state, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_GETITEMTEXTA:
      return getItemText(*state, index, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_SETITEMTEXTA:
      return setItemText(*state, index, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_SETITEMSTATE:
      return setItemState(*state, style, index, reinterpret_cast<const LVITEMA*>(lParam));
    case LVM_GETNEXTITEM:
      return nextItem(*state, index, lParam);
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(state->rows.size());
    case LVM_DELETEITEM:
      return deleteItem(*state, index);
    case LVM_DELETEALLITEMS:
      state->rows.clear();
      return TRUE;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace platform
