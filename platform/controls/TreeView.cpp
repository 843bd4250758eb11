#include "platform/controls/TreeView.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/controls/ControlPaint.h"
#include "platform/controls/ControlState.h"
#include "platform/gdi/Colour.h"
#include "platform/gdi/Font.h"
#include "platform/text/CodePage.h"

namespace platform {

namespace {

using ItemId = UINT_PTR;

struct TreeItem {
  std::string text;
  LPARAM param = 0;
  // What the inserter declared, not the number of kids: any non-zero value, including -1
  // (I_CHILDRENCALLBACK), makes the first expansion ask the parent.
  int children = 0;
  ItemId parent = 0;
  std::vector<ItemId> kids;
  bool expanded = false;
};

struct TreeState {
  // A map keeps references to its items valid while others are inserted, which happens when the
  // parent adds children during an expansion.
  std::map<ItemId, TreeItem> items;
  std::vector<ItemId> roots;
  ItemId selected = 0;
  // Starts at 1 because id 0 stands for no item: a null handle, an empty selection, the parent of
  // a root.
  ItemId nextId = 1;
};

HTREEITEM handleOf(ItemId id) { return reinterpret_cast<HTREEITEM>(id); }
ItemId idOf(HTREEITEM item) { return reinterpret_cast<ItemId>(item); }

TreeItem* lookup(TreeState& state, HTREEITEM item) {
  auto it = state.items.find(idOf(item));
  return it == state.items.end() ? nullptr : &it->second;
}

const std::vector<ItemId>& siblingsOf(const TreeState& state, ItemId id) {
  const ItemId parent = state.items.at(id).parent;
  return parent == 0 ? state.roots : state.items.at(parent).kids;
}

LRESULT insertItem(TreeState& state, const TVINSERTSTRUCTA* insert) {
  if (insert == nullptr) {
    return 0;
  }
  ItemId parent = 0;
  if (insert->hParent != nullptr && insert->hParent != TVI_ROOT) {
    if (lookup(state, insert->hParent) == nullptr) {
      return 0;
    }
    parent = idOf(insert->hParent);
  }
  TreeItem item;
  const TVITEMA& given = insert->item;
  if ((given.mask & TVIF_TEXT) && given.pszText != nullptr) {
    item.text = given.pszText;
  }
  if (given.mask & TVIF_PARAM) {
    item.param = given.lParam;
  }
  if (given.mask & TVIF_CHILDREN) {
    item.children = given.cChildren;
  }
  item.parent = parent;
  const ItemId id = state.nextId++;
  state.items.emplace(id, std::move(item));
  (parent == 0 ? state.roots : state.items.at(parent).kids).push_back(id);
  return reinterpret_cast<LRESULT>(handleOf(id));
}

TVITEMA describe(const TreeState& state, ItemId id) {
  TVITEMA item{};
  // No item gives an all-zero record, mask included; this is the old item when nothing was
  // selected before.
  if (id == 0) {
    return item;
  }
  item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_CHILDREN;
  item.hItem = handleOf(id);
  item.lParam = state.items.at(id).param;
  item.cChildren = state.items.at(id).children;
  return item;
}

LRESULT expandItem(HWND hwnd, TreeState& state, WPARAM code, HTREEITEM handle) {
  TreeItem* item = lookup(state, handle);
  if (item == nullptr || code != TVE_EXPAND) {
    return FALSE;
  }
  if (item->expanded) {
    return TRUE;
  }
  // Set before the notification: a handler that expands the same item again gets TRUE at once
  // instead of causing a second, nested request.
  item->expanded = true;
  if (item->children == 0) {
    return TRUE;
  }
  NMTREEVIEWA notice{};
  notice.action = static_cast<UINT>(code);
  notice.itemNew = describe(state, idOf(handle));
  // The parent adds the children now; a non-zero answer refuses the expansion.
  if (sendNotifyToParent(hwnd, TVN_ITEMEXPANDINGA, notice.hdr) != 0) {
    // The handler has run in between, so the item is looked up afresh. Clearing the flag lets a
    // later expansion ask again.
    if (TreeItem* again = lookup(state, handle)) {
      again->expanded = false;
    }
    return FALSE;
  }
  return TRUE;
}

LRESULT nextItem(TreeState& state, WPARAM relation, HTREEITEM handle) {
  if (relation == TVGN_ROOT) {
    return state.roots.empty() ? 0 : reinterpret_cast<LRESULT>(handleOf(state.roots.front()));
  }
  if (relation == TVGN_CARET) {
    return reinterpret_cast<LRESULT>(handleOf(state.selected));
  }
  TreeItem* item = lookup(state, handle);
  if (item == nullptr) {
    return 0;
  }
  switch (relation) {
    case TVGN_CHILD:
      return item->kids.empty() ? 0 : reinterpret_cast<LRESULT>(handleOf(item->kids.front()));
    case TVGN_PARENT:
      return reinterpret_cast<LRESULT>(handleOf(item->parent));
    case TVGN_NEXT: {
      const auto& siblings = siblingsOf(state, idOf(handle));
      auto it = std::find(siblings.begin(), siblings.end(), idOf(handle));
      return (it == siblings.end() || ++it == siblings.end()) ? 0 : reinterpret_cast<LRESULT>(handleOf(*it));
    }
    default:
      return 0;
  }
}

LRESULT selectItem(HWND hwnd, TreeState& state, WPARAM relation, HTREEITEM handle) {
  if (relation != TVGN_CARET || (handle != nullptr && lookup(state, handle) == nullptr)) {
    return FALSE;
  }
  const ItemId previous = state.selected;
  if (previous == idOf(handle)) {
    return TRUE;
  }
  // Stored first, so a handler that asks for TVGN_CARET already gets the new item. The parent's
  // answer is ignored: it cannot refuse the change.
  state.selected = idOf(handle);
  NMTREEVIEWA notice{};
  notice.action = TVC_UNKNOWN;
  notice.itemOld = describe(state, previous);
  notice.itemNew = describe(state, state.selected);
  sendNotifyToParent(hwnd, TVN_SELCHANGEDA, notice.hdr);
  return TRUE;
}

LRESULT getItem(TreeState& state, TVITEMA* item) {
  if (item == nullptr) {
    return FALSE;
  }
  const TreeItem* found = lookup(state, item->hItem);
  if (found == nullptr) {
    return FALSE;
  }
  if (item->mask & TVIF_TEXT) {
    if (item->pszText == nullptr || item->cchTextMax <= 0) {
      return FALSE;
    }
    // One byte is kept for the terminator: with cchTextMax 5, "Documents" comes back as "Docu".
    const std::size_t n = std::min(found->text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
    std::memcpy(item->pszText, found->text.data(), n);
    item->pszText[n] = '\0';
  }
  if (item->mask & TVIF_PARAM) {
    item->lParam = found->param;
  }
  if (item->mask & TVIF_CHILDREN) {
    item->cChildren = found->children;
  }
  return TRUE;
}

std::string itemText(HWND tree, HTREEITEM item) {
  char buffer[1024];
  TVITEMA query{};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = buffer;
  query.cchTextMax = sizeof buffer;
  if (!SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query))) {
    return {};
  }
  return buffer;
}

// How far a sibling's text reaches into the path from pos, 0 when it does not match.
std::size_t matchLength(const std::string& text, std::string_view path, std::size_t pos, bool exact) {
  // The caller keeps pos below the path's size, so the subtraction cannot wrap around.
  if (text.empty() || path.size() - pos < text.size()) {
    return 0;
  }
  // Copied because a view has no terminator of its own, and the comparison reads up to one.
  const std::string head(path.substr(pos, text.size()));
  const auto* a = reinterpret_cast<const unsigned char*>(head.c_str());
  const auto* b = reinterpret_cast<const unsigned char*>(text.c_str());
  if ((exact ? _mbscmp(a, b) : _mbsicmp(a, b)) != 0) {
    return 0;
  }
  const std::size_t end = pos + text.size();
  if (end == path.size() || text.back() == '\\') {
    return text.size();
  }
  // The text must end where a part of the path ends: "data" fits "data\x" with length 5, separator
  // included, but not "database", where a "b" follows.
  return path[end] == '\\' ? text.size() + 1 : 0;
}

constexpr int kRowHeight = font::kCellHeight + 2;
constexpr int kIndent = 10;

// The items the tree shows, top down: the roots, and the children of expanded items.
void paintItems(HDC hdc, const TreeState& state, const std::vector<ItemId>& level, int depth, int& y, const RECT& client) {
  for (ItemId id : level) {
    if (y >= client.bottom) {
      return;
    }
    const TreeItem& item = state.items.at(id);
    RECT row{client.left + 2 + depth * kIndent, y, client.right - 1, y + kRowHeight};
    COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    if (id == state.selected) {
      RECT mark = row;
      mark.right = std::min<LONG>(row.right, row.left + font::textWidth(item.text) + 2);
      fillRect(hdc, mark, GetSysColor(COLOR_HIGHLIGHT));
      ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    RECT textRect{row.left + 1, row.top, row.right, row.bottom};
    drawText(hdc, item.text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink);
    y += kRowHeight;
    if (item.expanded) {
      paintItems(hdc, state, item.kids, depth + 1, y, client);
    }
  }
}

void paintTree(HDC hdc, const TreeState& state, const RECT& client) {
  fillRect(hdc, client, GetSysColor(COLOR_WINDOW));
  frameRect(hdc, client, GetSysColor(COLOR_BTNSHADOW));
  int y = client.top + 1;
  paintItems(hdc, state, state.roots, 0, y, client);
}

// Messages that change what the tree shows.
bool changesPicture(UINT message) {
  return message == TVM_INSERTITEMA || message == TVM_EXPAND || message == TVM_SELECTITEM;
}

}  // namespace

LRESULT treeViewProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto state = controlStateOf<TreeState>(hwnd);
  if (!state) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (changesPicture(message)) {
    repaintControl(hwnd);
  }
  switch (message) {
    case WM_ERASEBKGND:
      return eraseHandledByPaint;
    case WM_PAINT:
      paintControl(hwnd, [&](HDC hdc, const RECT& client) { paintTree(hdc, *state, client); });
      return 0;
    case TVM_INSERTITEMA:
      return insertItem(*state, reinterpret_cast<const TVINSERTSTRUCTA*>(lParam));
    case TVM_EXPAND:
      return expandItem(hwnd, *state, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(state->items.size());
    case TVM_GETNEXTITEM:
      return nextItem(*state, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
      return selectItem(hwnd, *state, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMA:
      return getItem(*state, reinterpret_cast<TVITEMA*>(lParam));
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

HTREEITEM findTreeItemByPath(HWND tree, std::string_view path) {
  auto first = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  // For "C:\data\x" under a root "C:\", pos goes from 0 to 3 (that text holds its own separator),
  // to 8 after "data" and its separator, and to 9 after "x", where the match is returned.
  std::size_t pos = 0;
  while (first != nullptr && pos < path.size()) {
    HTREEITEM match = nullptr;
    std::size_t length = 0;
    // The siblings are first tried exactly, then without regard to case, so with "Data" listed
    // before "data" the path "data" finds the second. Among equal texts the first wins.
    for (const bool exact : {true, false}) {
      for (auto item = first; item != nullptr && match == nullptr;
           item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        length = matchLength(itemText(tree, item), path, pos, exact);
        if (length != 0) {
          match = item;
        }
      }
      if (match != nullptr) {
        break;
      }
    }
    if (match == nullptr) {
      return nullptr;
    }
    pos += length;
    if (pos >= path.size()) {
      return match;
    }
    // The children may not exist until the parent has been asked, so the expansion comes before
    // TVGN_CHILD. Its result is not needed: without children, first becomes null and the loop
    // ends.
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(match));
    first = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(match)));
  }
  // Reached for an empty path, an empty tree, or an item without children while part of the path
  // remains.
  return nullptr;
}

}  // namespace platform
