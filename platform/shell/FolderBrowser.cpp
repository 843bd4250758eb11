/*
 * Builds and runs the folder-choosing dialog behind SHBrowseForFolderA. That function creates the
 * window, has populate add the controls and top-level tree items, runs a modal loop and turns the
 * final selection into an item ID list. Each tree item's lParam is an index into items_, where its
 * ShellItem is kept, so a tree handle leads back to its folder through that index. While the loop
 * runs, handle reacts to the tree's notifications and to the BFFM messages by which the caller's
 * callback steers the dialog.
 */
#include "platform/shell/FolderBrowser.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/controls/Button.h"
#include "platform/controls/ControlClasses.h"
#include "platform/controls/ModalLoop.h"
#include "platform/shell/ShellFolders.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

// The rectangles hold edges, not sizes; addControl subtracts them. kOkRect, for example, makes a
// button 223 - 148 = 75 wide and 396 - 372 = 24 high.
constexpr RECT kDialogRect{100, 100, 420, 520};
constexpr RECT kPromptRect{12, 8, 308, 40};
constexpr RECT kStatusRect{12, 44, 308, 64};
constexpr RECT kTreeRect{12, 72, 308, 360};
constexpr RECT kOkRect{148, 372, 223, 396};
constexpr RECT kCancelRect{233, 372, 308, 396};

HWND addControl(HWND dialog, const char* className, const char* text, DWORD style, const RECT& r, int id) {
  HWND control = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, dialog, nullptr, nullptr, nullptr);
  if (control != nullptr) {
    // The id is set after creation, since the menu argument that could carry it is null.
    // GetDlgItem depends on it to find the OK button and the status line.
    SetWindowLongA(control, GWL_ID, id);
  }
  return control;
}

// Avoids a doubled separator after a drive root: "C:\" and "Docs" give "C:\Docs", and "C:\Docs"
// and "Old" give "C:\Docs\Old". folder must not be empty.
std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

}  // namespace

FolderBrowser::FolderBrowser(const BROWSEINFOA& info) : info_(info) {}

// Must run before the selection functions and callBack, which use the dialog_ and tree_ it stores.
// Returns false when the tree or OK button cannot be made, or when the requested root cannot be
// read or resolved; the dialog is then never run.
bool FolderBrowser::populate(HWND dialog) {
  dialog_ = dialog;
  addControl(dialog, WC_STATICA, info_.lpszTitle ? info_.lpszTitle : "", 0, kPromptRect, kBrowsePromptId);
  if (info_.ulFlags & BIF_STATUSTEXT) {
    addControl(dialog, WC_STATICA, "", 0, kStatusRect, kBrowseStatusId);
  }
  tree_ = addControl(dialog, WC_TREEVIEWA, "", WS_BORDER | WS_TABSTOP, kTreeRect, kBrowseTreeId);
  HWND ok = addControl(dialog, WC_BUTTONA, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, kOkRect, IDOK);
  addControl(dialog, WC_BUTTONA, "Cancel", BS_PUSHBUTTON | WS_TABSTOP, kCancelRect, IDCANCEL);
  if (tree_ == nullptr || ok == nullptr) {
    return false;
  }
  EnableWindow(ok, FALSE);  // nothing is selected yet

  const auto root = info_.pidlRoot ? readItemIdList(info_.pidlRoot) : ShellItem{};
  if (!root) {
    return false;
  }
  // A desktop root has no tree item of its own: the drives and the network item stand at the top
  // level. Another root becomes the single top-level item.
  if (root->kind == ShellItem::Kind::Desktop) {
    for (const char letter : driveLetters()) {
      const std::string name{letter, ':', '\\'};
      addItem(TVI_ROOT, name.c_str(), ShellItem{ShellItem::Kind::Folder, name}, true);
    }
    addItem(TVI_ROOT, kNetworkItemName, ShellItem{ShellItem::Kind::Network, {}}, false);
  } else if (root->kind == ShellItem::Kind::Network) {
    addItem(TVI_ROOT, kNetworkItemName, *root, false);
  } else {
    const auto folder = resolveFolder(root->path);
    if (!folder) {
      return false;
    }
    addItem(TVI_ROOT, folder->c_str(), ShellItem{ShellItem::Kind::Folder, *folder}, true);
  }
  return true;
}

void FolderBrowser::callBack(UINT message, LPARAM lParam) const {
  if (info_.lpfn != nullptr) {
    info_.lpfn(dialog_, message, lParam, info_.lParam);
  }
}

// Returns null when nothing is selected. displayName, if given, must have room for MAX_PATH
// characters and receives the item's label, not its full path.
LPITEMIDLIST FolderBrowser::takeSelection(char* displayName) const {
  const auto selected = reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0));
  const ShellItem* item = itemOf(selected);
  if (item == nullptr) {
    return nullptr;
  }
  if (displayName != nullptr) {
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = selected;
    query.pszText = displayName;
    query.cchTextMax = MAX_PATH;
    SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
  }
  return makeItemIdList(*item);
}

HTREEITEM FolderBrowser::addItem(HTREEITEM parent, const char* text, ShellItem item, bool mayHaveChildren) {
  TVINSERTSTRUCTA insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  insert.item.pszText = const_cast<char*>(text);
  // Claims children without looking on disk; they are read by addChildren when the item is
  // expanded.
  insert.item.cChildren = mayHaveChildren ? 1 : 0;
  // The size before the push is the index the new item will get: with three items stored, the
  // fourth gets lParam 3. Items must therefore not be removed or reordered while the tree exists.
  insert.item.lParam = static_cast<LPARAM>(items_.size());
  items_.push_back(std::move(item));
  return reinterpret_cast<HTREEITEM>(SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

void FolderBrowser::addChildren(HTREEITEM parent, std::size_t index) {
  if (index >= items_.size() || items_[index].kind != ShellItem::Kind::Folder) {
    return;
  }
  // Copied because addItem appends to items_ inside the loop, and a reference into a growing
  // container may not survive.
  const std::string folder = items_[index].path;
  for (const std::string& name : subfolderNames(folder)) {
    addItem(parent, name.c_str(), ShellItem{ShellItem::Kind::Folder, joinPath(folder, name)}, true);
  }
}

const ShellItem* FolderBrowser::itemOf(HTREEITEM item) const {
  if (item == nullptr) {
    return nullptr;
  }
  TVITEMA query{};
  query.mask = TVIF_PARAM;
  query.hItem = item;
  if (!SendMessageA(tree_, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query))) {
    return nullptr;
  }
  const auto index = static_cast<std::size_t>(query.lParam);
  // The pointer refers into items_, so use it before further items are added.
  return index < items_.size() ? &items_[index] : nullptr;
}

void FolderBrowser::selectionChanged(const TVITEMA& selected) {
  const ShellItem* item = itemOf(selected.hItem);
  // Either flag limits OK to folders, so selecting the network item leaves the button disabled.
  const bool onlyFileSystem = (info_.ulFlags & (BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS)) != 0;
  const bool acceptable = item != nullptr && (!onlyFileSystem || item->kind == ShellItem::Kind::Folder);
  // Set before the callback runs, so that a BFFM_ENABLEOK sent from BFFM_SELCHANGED has the last
  // word.
  EnableWindow(GetDlgItem(dialog_, IDOK), acceptable ? TRUE : FALSE);
  if (item == nullptr) {
    return;
  }
  // The list lives for the callback only.
  const auto freeList = [](LPITEMIDLIST list) {
    IMalloc* allocator = nullptr;
    if (list != nullptr && SUCCEEDED(SHGetMalloc(&allocator))) {
      allocator->Free(list);
      allocator->Release();
    }
  };
  const std::unique_ptr<ITEMIDLIST, decltype(freeList)> list(makeItemIdList(*item), freeList);
  callBack(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list.get()));
}

bool FolderBrowser::selectPath(const char* path) {
  const auto folder = path ? resolveFolder(path) : std::nullopt;
  // The path is resolved first so that it is compared with the tree in the same form as the items.
  // A null or unresolvable path, or one not found in the tree, gives false and leaves the
  // selection alone.
  HTREEITEM item = folder ? findTreeItemByPath(tree_, *folder) : nullptr;
  return item != nullptr && SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

bool FolderBrowser::selectList(LPCITEMIDLIST list) {
  const auto item = readItemIdList(list);
  if (!item) {
    return false;
  }
  switch (item->kind) {
    case ShellItem::Kind::Folder:
      return selectPath(item->path.c_str());
    case ShellItem::Kind::Network: {
      HTREEITEM network = findTreeItemByPath(tree_, kNetworkItemName);
      return network != nullptr && SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(network)) != 0;
    }
    case ShellItem::Kind::Desktop:
      // The desktop has no item to select, so choosing it clears the selection.
      return SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, 0) != 0;
  }
  return false;
}

bool FolderBrowser::handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dialog, IDOK);
        return true;
      }
      return false;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Notifications from other controls are left unhandled. The cast to NMTREEVIEWA below relies
      // on this check together with the notification code.
      if (header == nullptr || header->hwndFrom != tree_) {
        return false;
      }
      const auto* notice = reinterpret_cast<const NMTREEVIEWA*>(lParam);
      if (header->code == TVN_ITEMEXPANDINGA) {
        // itemNew.lParam is the index that addItem stored, so no query to the tree is needed.
        addChildren(notice->itemNew.hItem, static_cast<std::size_t>(notice->itemNew.lParam));
      } else if (header->code == TVN_SELCHANGEDA) {
        selectionChanged(notice->itemNew);
      }
      return true;
    }
    case BFFM_ENABLEOK:
      EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0 ? TRUE : FALSE);
      return true;
    // wParam tells how to read lParam: nonzero means a path string, zero an item ID list.
    case BFFM_SETSELECTIONA:
      *result = (wParam ? selectPath(reinterpret_cast<const char*>(lParam))
                        : selectList(reinterpret_cast<LPCITEMIDLIST>(lParam)))
                    ? TRUE
                    : FALSE;
      return true;
    case BFFM_SETSTATUSTEXTA:
      SetWindowTextA(GetDlgItem(dialog, kBrowseStatusId), reinterpret_cast<const char*>(lParam));
      return true;
    default:
      return false;
  }
}

}  // namespace platform

// Returns null on cancel or failure; otherwise the caller owns the returned list.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
  if (info == nullptr) {
    return nullptr;
  }
  platform::registerControlClasses();
  auto browser = std::make_shared<platform::FolderBrowser>(*info);
  HWND dialog = platform::createDialogWindow("Browse for Folder", platform::kDialogRect, browser);
  if (dialog == nullptr) {
    return nullptr;
  }
  LPITEMIDLIST selection = nullptr;
  if (browser->populate(dialog)) {
    INT_PTR result = -1;
    {
      platform::ModalLoop loop(dialog, info->hwndOwner);
      // Sent once the tree is filled and before messages are pumped, so the callback can already
      // set a selection.
      browser->callBack(BFFM_INITIALIZED, 0);
      result = loop.run();
    }
    // The dialog may have been destroyed while the loop ran, so the window is checked before its
    // tree is read and again before it is destroyed.
    if (result == IDOK && IsWindow(dialog)) {
      selection = browser->takeSelection(info->pszDisplayName);
      info->iImage = 0;
    }
  }
  if (IsWindow(dialog)) {
    DestroyWindow(dialog);
  }
  return selection;
}
