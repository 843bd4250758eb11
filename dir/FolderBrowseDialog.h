#pragma once

// CFolderBrowseDialog: the shell's folder browser with an edit box in which the
// operator types the path, and an OK button that checks it (CheckFolderPath):
// offers to create missing folders and keeps the browser open while the path is
// not acceptable. The texts given are referenced, not copied, and must outlive
// DoModal. Used on a thread that runs a message loop: DoModal pumps that thread's
// messages until the browser closes.

#include "dir/FolderBrowseHook.h"
#include "platform/WinTypes.h"
#include "platform/shell/Shell.h"
#include "platform/window/Wnd.h"

// The callback given to the shell; data is the CFolderBrowseDialog. Always 0.
int FolderBrowseCallback(HWND window, UINT message, LPARAM parameter, LPARAM data);

class CFolderBrowseDialog {
 public:
  // A null initial folder means the process's current directory; the parent may be null.
  CFolderBrowseDialog(LPCSTR title, LPCSTR prompt, LPCSTR initialFolder, CWnd* parent);
  CFolderBrowseDialog(const CFolderBrowseDialog&) = delete;
  CFolderBrowseDialog& operator=(const CFolderBrowseDialog&) = delete;
  virtual ~CFolderBrowseDialog() = default;

  // 1 when the operator's path passed the OK check, -1 otherwise (cancel, window
  // closed, or the shell's allocator not available).
  virtual int DoModal();

  // The path in the edit box, as typed; read after DoModal.
  [[nodiscard]] const char* GetPath() const { return path; }

 private:
  friend class CFolderBrowseHook;
  friend int FolderBrowseCallback(HWND, UINT, LPARAM, LPARAM);

  void OnInitialized(HWND window);
  void OnSelectionChanged(LPCITEMIDLIST selection);

  LPCSTR title;
  LPCSTR initialFolder;
  char path[MAX_PATH];
  BROWSEINFOA browseInfo;
  HWND dialogWindow;
  CWnd* owner;
  int accepted;
  CFolderBrowseHook hook;
};
