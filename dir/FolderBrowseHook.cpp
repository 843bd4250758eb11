/*
 * Handles the browser's OK button and edit box on behalf of the dialog. Both handlers first copy
 * the box's text into the dialog's path, so that path follows what is typed. An edit switches OK
 * on or off, while OK ends the browser only if CheckFolderPath returns 0.
 */
#include "dir/FolderBrowseHook.h"

#include "dir/FolderBrowseDialog.h"
#include "dir/FolderPath.h"
#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ModalLoop.h"
#include "platform/shell/Shell.h"

CFolderBrowseHook::CFolderBrowseHook(CFolderBrowseDialog* owner) : dialog(owner) {}

CFolderBrowseHook::~CFolderBrowseHook() {
  // A browser that outlives its hook gets its own procedure back.
  if (m_hWnd != nullptr) {
    UnsubclassWindow();
  }
}

const MessageMap* CFolderBrowseHook::GetThisMessageMap() {
  static constexpr MessageMapEntry entries[] = {
      msgmap::onCommand<&CFolderBrowseHook::OnOK>(BN_CLICKED, IDOK),
      msgmap::onCommand<&CFolderBrowseHook::OnEditChange>(EN_CHANGE, brisvane::kBrowserEditId),
  };
  // Messages not listed here go on to CWnd's map.
  static const MessageMap map{&CWnd::GetThisMessageMap, entries};
  return &map;
}

const MessageMap* CFolderBrowseHook::GetMessageMap() const { return GetThisMessageMap(); }

void CFolderBrowseHook::TakeEditText() {
  ::GetWindowTextA(::GetDlgItem(m_hWnd, brisvane::kBrowserEditId), dialog->path, MAX_PATH);
}

void CFolderBrowseHook::OnEditChange() {
  TakeEditText();
  ::SendMessageA(dialog->dialogWindow, BFFM_ENABLEOK, 0, dialog->path[0] != '\0' ? 1 : 0);
}

void CFolderBrowseHook::OnOK() {
  TakeEditText();
  // On a refusal the browser stays open with the focus back in the box.
  if (CheckFolderPath(dialog->path) != 0) {
    ::SetFocus(::GetDlgItem(m_hWnd, brisvane::kBrowserEditId));
    return;
  }
  // This flag, not the value given to EndDialog, is what DoModal reports.
  dialog->accepted = 1;
  EndDialog(dialog->dialogWindow, 1);
}
