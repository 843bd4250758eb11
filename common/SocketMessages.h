#pragma once

// The window messages that carry a connection's socket notifications to its window:
// the blocking socket and the network controller send them, the update session
// handles them.

#include "platform/window/Messages.h"

namespace brisvane {

inline constexpr UINT kMsgSocketReceive = WM_USER + 101;  // 1125
inline constexpr UINT kMsgSocketClose = WM_USER + 104;    // 1128
inline constexpr UINT kMsgSocketAccept = WM_USER + 105;   // 1129

}  // namespace brisvane
