#pragma once

// The shell's folder browser.
//
// SHBrowseForFolderA shows a modal dialog (ModalLoop.h) with the prompt (lpszTitle),
// a status line (control 14147, only with BIF_STATUSTEXT), the folder tree (control
// 14145: each drive of the machine as "C:\", its folders listed when first
// expanded, and the virtual item "Network", which has no file-system path), and the
// buttons IDOK and IDCANCEL. It returns when the dialog ends: with IDOK, a new
// item list for the selected item (freed by the caller with the shell's allocator)
// and its display name in pszDisplayName (MAX_PATH characters); otherwise null.
//
// Nothing is selected when the browser opens, so OK starts disabled. Whenever the
// selection changes, OK is enabled for an item with a file-system path (any item
// without BIF_RETURNONLYFSDIRS and BIF_RETURNFSANCESTORS), and then the callback
// gets BFFM_SELCHANGED with the new item's list (valid during the call). The
// callback gets BFFM_INITIALIZED once the window and its controls exist, before
// the loop runs; it may subclass the window, which then sees its commands first.
// The browser's own handling of a click on OK ends the dialog with IDOK, Cancel and
// the close box end it with IDCANCEL.
//
// Messages the callback (or anyone on the thread) sends to the browser window:
// BFFM_ENABLEOK (lParam: enable), BFFM_SETSELECTIONA (wParam TRUE: lParam is a path
// text, resolved as the file layer does; FALSE: an item list) and
// BFFM_SETSTATUSTEXTA (lParam: the text).
//
// Call it on a thread that may be re-entered: it pumps the thread's messages until
// the dialog ends, the callback and every window procedure of the thread run
// inside, and the process's operator acts on the dialog from inside it.

#include "platform/Api.h"
#include "platform/WinTypes.h"
#include "platform/shell/ItemIdList.h"
#include "platform/shell/Malloc.h"
#include "platform/window/Messages.h"

using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
using LPBROWSEINFOA = BROWSEINFOA*;

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;

inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SELCHANGED = 2;
inline constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
inline constexpr UINT BFFM_ENABLEOK = WM_USER + 101;
inline constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

namespace platform {

inline constexpr int kBrowseTreeId = 14145;
inline constexpr int kBrowsePromptId = 14146;
inline constexpr int kBrowseStatusId = 14147;

}  // namespace platform

// With pidlRoot, the tree holds only that item and what lies below it. Null, with
// nothing shown to the operator, when the window cannot be made or the root is not a
// well-formed list naming the virtual item or an existing folder.
BRISVANE_API LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
