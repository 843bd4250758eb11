#pragma once

// How a control tells its parent what happened: WM_COMMAND with a notification code
// for the simple controls, WM_NOTIFY with a header record for the tree. Both are
// sent (not posted) to the parent on the calling thread, so the parent's handler
// runs inside the call that changed the control.

#include "platform/WinTypes.h"
#include "platform/window/Messages.h"

inline constexpr UINT WM_NOTIFY = 0x004E;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

namespace platform {

// WM_COMMAND(MAKEWPARAM(id, code), control) to the control's parent; nothing when it
// has none.
void sendCommandToParent(HWND control, WORD code);
// Fills the header's sender fields and sends WM_NOTIFY(id, header) to the parent;
// the parent's answer, or 0 when there is no parent.
LRESULT sendNotifyToParent(HWND control, UINT code, NMHDR& header);

}  // namespace platform
