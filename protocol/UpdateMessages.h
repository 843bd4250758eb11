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
// To the site's window: a setup request was refused (nothing was installed); the
// word parameter is its SetupRefusal (below), the long parameter
// points to the name of the file that did not arrive whole, or to "", valid during
// the call.
inline constexpr UINT kMsgSetupRefused = WM_USER + 130;  // 1154
// To the site's window, before it listens: an update that a crash broke off was
// found and settled; the word parameter is its Recovery (below),
// the long parameter the code of a restore that failed.
inline constexpr UINT kMsgUpdateRecovered = WM_USER + 131;  // 1155
// To the console's window: the site did not acknowledge a file, so setup is not
// asked for and nothing is installed; the long parameter points to the file's name,
// valid during the call.
inline constexpr UINT kMsgFileNotWritten = WM_USER + 132;  // 1156
// To the console's window: the site sent a state out of turn (before setup was
// asked for, out of order, or after the outcome), or ended the package session
// before the package was sent; the word parameter is the packet's type. The
// connection is closed: the push has no outcome to believe.
inline constexpr UINT kMsgProtocolError = WM_USER + 133;  // 1157
// To the site's window: a step of the installation failed. Word: the step's result
// code; long: a text saying why (valid during the call), or null.
inline constexpr UINT kMsgStepFailed = WM_USER + 122;         // 1146
// To the site's window: the received package was checked against its signature;
// word 1 it passed, 0 it was refused. The long parameter points to the verdict in
// words, valid during the call. Sent only by a site that trusts package keys.
inline constexpr UINT kMsgPackageChecked = WM_USER + 134;  // 1158
// To the site's window, after a setup that succeeded, when the package has a health
// program: WPARAM 1 when it passed, 0 when not; LPARAM its words (const char*).
inline constexpr UINT kMsgHealthChecked = WM_USER + 135;  // 1159
// To the site's window: a piece of a file that came in pieces (protocol/Extension.h)
// did not match its digest and was asked for again. Word: the piece's offset; long:
// the file's name, valid during the call.
inline constexpr UINT kMsgPieceAskedAgain = WM_USER + 136;  // 1160
// To the console's window: a file sent of a signed package is not the one signed
// (it changed since the package was checked), so setup is not asked for, the
// connection is closed and nothing is installed. The long parameter points to the
// differences in words, valid during the call.
inline constexpr UINT kMsgPackageChanged = WM_USER + 137;  // 1161
// To the site's window: a console pushing the same package as the one being served
// took its session over; the old connection is ended at once (a close follows),
// and the new console is accepted. Long: the new console's address text, valid
// during the call.
inline constexpr UINT kMsgConsoleTookOver = WM_USER + 138;  // 1162
// Within the session's own window: a takeover decided inside a blocking call is
// carried out once that call has returned.
inline constexpr UINT kMsgTakeOverDue = WM_USER + 139;  // 1163
// Within the session's own window: pieces checked aside have their outcomes, which
// are answered.
inline constexpr UINT kMsgPiecesChecked = WM_USER + 140;  // 1164
// To the site's window: the console sent nothing for longer than the site's idle
// limit and its connection is being ended (a close follows). Word: the limit in
// seconds; long: the console's address text, valid during the call.
inline constexpr UINT kMsgConsoleIdle = WM_USER + 125;        // 1149
// To the site's window: a delta of a file was refused and the file is to come whole.
// Word: a DeltaRefusal; long: the file's name, valid during the call.
inline constexpr UINT kMsgDeltaRefused = WM_USER + 140;  // 1164
// To the console's window: a step of the delta exchange, so that it shows progress
// while the site makes signatures and the console makes and sends deltas. Word: a
// DeltaStep; long: the step's facts (CUpdateTransacation::DeltaProgress), valid
// during the call.
inline constexpr UINT kMsgDeltaStep = WM_USER + 141;  // 1165
inline constexpr UINT kMsgSiteBusy = WM_USER + 208;          // 1232, to the console's window
// To the console's window: state packet 205..218 arrived as message type + 1124.
// To the site's window: the same message as the site sends each state packet.
inline constexpr UINT kMsgUpdateStateOffset = 1124;
inline constexpr UINT kMsgUpdateStateFirst = WM_USER + 305;  // 1329
inline constexpr UINT kMsgUpdateStateLast = WM_USER + 318;   // 1342
// To the site's running application: close yourself.
inline constexpr UINT kMsgCloseApplication = WM_USER + 712;  // 1736

// Why a site refused a console's delta of a file (the word parameter of
// kMsgDeltaRefused); the file is then to come whole.
enum class DeltaRefusal : int {
  NotWritable = 1,     // no file to rebuild it into could be made
  OutOfBounds = 2,     // a part out of order, larger than allowed, or the delta beyond its bound
  NoFrame = 3,         // a compressed delta that did not decompress within its bound
  CutShort = 4,        // the last part came and the rebuild still waits for more
  NotADelta = 5,       // bytes that are no whole delta librsync can apply (garbage, cut short)
  DigestMismatch = 6,  // the rebuilt file is not the length and digest asked for
  WriteFailed = 7,     // the rebuilt file could not be written (a full disk)
};

// The steps of the delta exchange (the word parameter of kMsgDeltaStep).
enum class DeltaStep : int {
  Asked = 1,        // the site was asked what it holds of the package's files
  Answered = 2,     // its answer for one file came
  AllAnswered = 3,  // every file is answered
  DeltaBegins = 4,  // a file's delta is being made
  DeltaSent = 5,    // and has gone
  DeltaDropped = 6, // or would not pay (no smaller than the file, or deltas saved too little so far): it goes whole
  Outcome = 7,      // the site's outcome of a file's delta
};

// Why a setup request is refused (the word parameter of kMsgSetupRefused).
enum class SetupRefusal : int {
  None = 0,
  NoPackage = 1,       // no transaction was opened, or its package session has not ended
  FileNotWhole = 2,    // a file of the package could not be written whole
  NoSetupProgram = 3,  // the package holds no setup program
  Repeated = 4,        // setup was already asked for in this session
};

// What a site found and did at its start (the word parameter of kMsgUpdateRecovered).
enum class Recovery {
  Nothing,          // no update was under way
  BackupAbandoned,  // it ended before setup: the product was untouched, its last good backup kept
  Restored,         // it ended in setup or a restore: the last good backup is back
  RestoreFailed,    // as Restored, but the backup could not be put back: the record stays
};

// Long parameters of kMsgFileTransfer and kMsgVersionCheck.
inline constexpr LPARAM kVersionChecked = 500;
inline constexpr LPARAM kVersionRequested = 501;
inline constexpr LPARAM kFileBegins = 502;
inline constexpr LPARAM kFileEnded = 503;

}  // namespace brisvane
