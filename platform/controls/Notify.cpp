/*
 * Looks up the control's parent and delivers the notification with SendMessageA, so the parent's
 * handler has finished by the time these functions return.
 */
#include "platform/controls/Notify.h"

#include "platform/window/Window.h"

namespace platform {

void sendCommandToParent(HWND control, WORD code) {
  HWND parent = GetParent(control);
  if (parent == nullptr) {
    return;
  }
  const auto id = static_cast<WORD>(GetDlgCtrlID(control));
  SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

LRESULT sendNotifyToParent(HWND control, UINT code, NMHDR& header) {
  HWND parent = GetParent(control);
  if (parent == nullptr) {
    return 0;
  }
  // Overwrites whatever the caller left in these fields; the caller fills only what follows the
  // header.
  header.hwndFrom = control;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
  header.code = code;
  return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

}  // namespace platform
