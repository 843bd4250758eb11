#pragma once

// The behaviour of the folder browser's dialog window (Shell.h): its controls, its
// tree of drives and folders, its own OK handling and the callback.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/controls/Dialog.h"
#include "platform/controls/TreeView.h"
#include "platform/shell/Shell.h"

namespace platform {

class FolderBrowser final : public DialogBehaviour {
 public:
  explicit FolderBrowser(const BROWSEINFOA& info);

  // Adds the controls and the tree's first level to the dialog; false when the root
  // item cannot be shown.
  bool populate(HWND dialog);
  // Calls the callback, if there is one.
  void callBack(UINT message, LPARAM lParam) const;
  // A new list for the selected item and its display name; null when nothing is
  // selected.
  [[nodiscard]] LPITEMIDLIST takeSelection(char* displayName) const;

  bool handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  HTREEITEM addItem(HTREEITEM parent, const char* text, ShellItem item, bool mayHaveChildren);
  void addChildren(HTREEITEM parent, std::size_t index);
  void selectionChanged(const TVITEMA& selected);
  bool selectPath(const char* path);
  bool selectList(LPCITEMIDLIST list);
  [[nodiscard]] const ShellItem* itemOf(HTREEITEM item) const;

  BROWSEINFOA info_;
  HWND dialog_ = nullptr;
  HWND tree_ = nullptr;
  std::vector<ShellItem> items_;  // indexed by each tree item's value
};

}  // namespace platform
