#pragma once

// CFolderBrowseHook: the window object that subclasses the shell's folder browser
// for CFolderBrowseDialog. It takes the browser's OK button (the shell's own OK
// processing does not run: the typed path is checked and, when accepted, ends the
// browser) and follows the edit box that the dialog adds (OK is enabled only while
// the box holds text). Its handlers run on the browser's thread, inside the modal
// loop; the OK check may show message boxes and create folders.

#include "platform/window/Wnd.h"

class CFolderBrowseDialog;

namespace brisvane {

// Controls of the browser window that the dialog works with.
inline constexpr int kBrowserTreeId = 14145;
inline constexpr int kBrowserStatusId = 14147;
inline constexpr int kBrowserEditId = 14148;  // the edit box the dialog adds

}  // namespace brisvane

class CFolderBrowseHook : public CWnd {
 public:
  explicit CFolderBrowseHook(CFolderBrowseDialog* owner);
  ~CFolderBrowseHook() override;

  const MessageMap* GetMessageMap() const override;
  static const MessageMap* GetThisMessageMap();

 private:
  void OnOK();
  void OnEditChange();
  // Copies the edit box's text into the dialog's path.
  void TakeEditText();

  CFolderBrowseDialog* dialog;
};
