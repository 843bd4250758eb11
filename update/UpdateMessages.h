#pragma once

// The window messages the update session sends to its host windows, and the one it
// sends to the site's running application. All go with SendMessageA.

#include "platform/window/Messages.h"

namespace brisvane {

// To the console's window: word 1 connected, 0 not. To the site's window: a console
// was accepted (word 0).
inline constexpr UINT kMsgConnect = WM_USER + 109;           // 1133
// To the console's window: a file's transfer begins (0, 502), a file was sent (1, 503),
// a file could not be sent (0, 503).
inline constexpr UINT kMsgFileTransfer = WM_USER + 110;      // 1134
inline constexpr UINT kMsgAllFilesSent = WM_USER + 111;      // 1135
// To the console's window: the site's version was requested (0, 501); the check passed
// (1, 500) or failed or was declined (0, 500).
inline constexpr UINT kMsgVersionCheck = WM_USER + 112;      // 1136
inline constexpr UINT kMsgPeerClosed = WM_USER + 116;        // 1140
inline constexpr UINT kMsgSetupSucceeded = WM_USER + 117;    // 1141, to the site's window
inline constexpr UINT kMsgApplicationEnded = WM_USER + 119;  // 1143, to the site's window
// To the site's window: a console was turned away before any of its packets was
// handled, because its address is not allowed (kMsgConsoleNotAllowed) or because a
// console is being served (kMsgConsoleBusy). The long parameter points to the
// console's address text, valid during the call.
inline constexpr UINT kMsgConsoleNotAllowed = WM_USER + 120;  // 1144
inline constexpr UINT kMsgConsoleBusy = WM_USER + 121;        // 1145
// To the site's window: the console sent nothing for longer than the site's idle
// limit and its connection is being ended (a close follows). Word: the limit in
// seconds; long: the console's address text, valid during the call.
inline constexpr UINT kMsgConsoleIdle = WM_USER + 125;        // 1149
inline constexpr UINT kMsgSiteBusy = WM_USER + 208;          // 1232, to the console's window
// To the console's window: state packet 205..218 arrived as message type + 1124.
inline constexpr UINT kMsgUpdateStateOffset = 1124;
inline constexpr UINT kMsgUpdateStateFirst = WM_USER + 305;  // 1329
inline constexpr UINT kMsgUpdateStateLast = WM_USER + 318;   // 1342
// To the site's running application: close yourself.
inline constexpr UINT kMsgCloseApplication = WM_USER + 712;  // 1736

// Long parameters of kMsgFileTransfer and kMsgVersionCheck.
inline constexpr LPARAM kVersionChecked = 500;
inline constexpr LPARAM kVersionRequested = 501;
inline constexpr LPARAM kFileBegins = 502;
inline constexpr LPARAM kFileEnded = 503;

}  // namespace brisvane
