/*
 * Runs the shell's folder browser with an added edit box and reports whether the typed path was
 * accepted. DoModal hands the shell a callback and this object; the callback passes the browser's
 * start to OnInitialized and each selection change to OnSelectionChanged. From then on the hook
 * fills path from the edit box and sets accepted, which DoModal turns into its result.
 */
#include "dir/FolderBrowseDialog.h"

#include <memory>

#include "platform/controls/Edit.h"
#include "platform/fs/FileApi.h"

namespace {

// The three flags are 1, 4 and 8, which the assertion pins at 13.
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_RETURNFSANCESTORS;
static_assert(kBrowseFlags == 13);
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
static_assert(kEditStyle == 1342242944);
// The edit box sits just above the tree: 23 pixels high, 4 above the tree's top.
constexpr LONG kEditTopAboveTree = 27;
constexpr LONG kEditBottomAboveTree = 4;

// Lets unique_ptr release the shell's allocator when DoModal returns.
struct AllocatorRelease {
  void operator()(IMalloc* allocator) const { allocator->Release(); }
};

}  // namespace

CFolderBrowseDialog::CFolderBrowseDialog(LPCSTR caption, LPCSTR prompt, LPCSTR startFolder, CWnd* parent)
    : title(caption),
      initialFolder(startFolder),
      path{},
      browseInfo{},
      dialogWindow(nullptr),
      owner(CWnd::GetSafeOwner(parent, nullptr)),
      accepted(0),
      hook(this) {
  browseInfo.hwndOwner = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  browseInfo.pidlRoot = nullptr;
  // The shell's lpszTitle is the text above the tree, so it takes the prompt; the caption is set
  // in OnInitialized.
  browseInfo.lpszTitle = prompt;
  browseInfo.ulFlags = kBrowseFlags;
  browseInfo.lpfn = FolderBrowseCallback;
}

int CFolderBrowseDialog::DoModal() {
  char displayName[MAX_PATH] = {};
  browseInfo.lpfn = FolderBrowseCallback;
  browseInfo.lParam = reinterpret_cast<LPARAM>(this);
  browseInfo.pszDisplayName = displayName;

  IMalloc* shellAllocator = nullptr;
  // Fetched before the browser opens, because the item list it returns must be freed through this
  // allocator.
  if (FAILED(SHGetMalloc(&shellAllocator)) || shellAllocator == nullptr) {
    browseInfo.pszDisplayName = nullptr;
    return -1;
  }
  const std::unique_ptr<IMalloc, AllocatorRelease> allocator(shellAllocator);
  // Cleared for each run, so a cancelled second DoModal does not report the first one's success.
  accepted = 0;
  // The result is the edit box's text; the shell's choice is only given back.
  if (LPITEMIDLIST chosen = SHBrowseForFolderA(&browseInfo)) {
    allocator->Free(chosen);
  }
  browseInfo.pszDisplayName = nullptr;  // the buffer ends with this call
  return accepted ? 1 : -1;
}

void CFolderBrowseDialog::OnInitialized(HWND window) {
  dialogWindow = window;
  if (title != nullptr) {
    SetWindowTextA(window, title);
  }
  // The window handle and the hook must be in place before the edit box gets text, since its
  // change notification uses both.
  hook.SubclassWindow(window);
  ShowWindow(GetDlgItem(window, brisvane::kBrowserStatusId), SW_HIDE);

  RECT tree{};
  GetWindowRect(GetDlgItem(window, brisvane::kBrowserTreeId), &tree);
  // With the tree's top at screen row 200, the box spans rows 173 to 196. The corners are then
  // converted because a child window is placed in its parent's client coordinates.
  POINT topLeft{tree.left, tree.top - kEditTopAboveTree};
  POINT bottomRight{tree.right, tree.top - kEditBottomAboveTree};
  ScreenToClient(window, &topLeft);
  ScreenToClient(window, &bottomRight);
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", kEditStyle, topLeft.x, topLeft.y, bottomRight.x - topLeft.x,
                              bottomRight.y - topLeft.y, window, nullptr, nullptr, nullptr);
  // GetDlgItem and the hook's message map find the box by this identifier, so it is set before any
  // text is.
  SetWindowLongA(edit, GWL_ID, brisvane::kBrowserEditId);
  ShowWindow(edit, SW_SHOW);
  SendMessageA(edit, WM_SETFONT, static_cast<WPARAM>(SendMessageA(window, WM_GETFONT, 0, 0)), MAKELPARAM(TRUE, 0));

  char currentFolder[MAX_PATH] = {};
  LPCSTR folder = initialFolder;
  if (folder == nullptr) {
    // A current directory too long for the buffer selects nothing.
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, currentFolder);
    // Zero means failure. If the buffer is too small, the call returns the size it needs, so a
    // value of MAX_PATH or more means no usable path was written.
    if (length == 0 || length >= static_cast<DWORD>(MAX_PATH)) {
      currentFolder[0] = '\0';
    }
    folder = currentFolder;
  }
  // TRUE marks the parameter as a path string instead of an item list.
  SendMessageA(window, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(folder));
}

void CFolderBrowseDialog::OnSelectionChanged(LPCITEMIDLIST selection) {
  char selected[MAX_PATH];
  // Items without a file system path, such as virtual folders, fail here and leave OK disabled and
  // the box empty.
  if (!SHGetPathFromIDListA(selection, selected)) {
    selected[0] = '\0';
  }
  SendMessageA(dialogWindow, BFFM_ENABLEOK, 0, selected[0] != '\0' ? 1 : 0);
  // The edit box's change notification runs the hook's edit handler.
  SetWindowTextA(GetDlgItem(dialogWindow, brisvane::kBrowserEditId), selected);
}

int FolderBrowseCallback(HWND window, UINT message, LPARAM parameter, LPARAM data) {
  auto* dialog = reinterpret_cast<CFolderBrowseDialog*>(data);
  if (dialog == nullptr) {
    return 0;
  }
  if (message == BFFM_INITIALIZED) {
    dialog->OnInitialized(window);
  } else if (message == BFFM_SELCHANGED) {
    dialog->OnSelectionChanged(reinterpret_cast<LPCITEMIDLIST>(parameter));
  }
  return 0;
}
