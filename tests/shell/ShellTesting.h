#pragma once

// Shared pieces of the shell tests: a fresh machine with a scripted operator, and
// host-side folder making.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/ControlInput.h"
#include "platform/controls/TreeView.h"
#include "platform/shell/Shell.h"
#include "platform/window/Window.h"
#include "tests/support/ScriptedOperatorScope.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

class ShellTest : public MachineRootTest {
 protected:
  // Makes host folders below drive C ("pkg/v2").
  void makeFolders(const std::string& relative) const {
    std::filesystem::create_directories(root().drive('c') + "/" + relative);
  }
  [[nodiscard]] bool folderExists(const std::string& relative) const {
    return std::filesystem::is_directory(root().drive('c') + "/" + relative);
  }

  ScriptedOperatorScope person;
};

// The texts of a tree's items at one level (below parent; null: the roots).
inline std::vector<std::string> treeLevel(HWND tree, HTREEITEM parent) {
  std::vector<std::string> texts;
  auto item = reinterpret_cast<HTREEITEM>(
      SendMessageA(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
  for (; item != nullptr;
       item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    char text[MAX_PATH];
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = MAX_PATH;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    texts.emplace_back(text);
  }
  return texts;
}

// The path of an item list handed out by the shell, which it then frees; "" for an
// item without one, "<none>" for no list.
inline std::string takePath(LPITEMIDLIST list) {
  if (list == nullptr) return "<none>";
  char path[MAX_PATH];
  const std::string result = SHGetPathFromIDListA(list, path) ? path : "";
  IMalloc* allocator = nullptr;
  EXPECT_EQ(SHGetMalloc(&allocator), S_OK);
  allocator->Free(list);
  allocator->Release();
  return result;
}

}  // namespace testsupport
