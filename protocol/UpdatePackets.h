#pragma once

// The packet types of the update conversation (C: console, S: site).

namespace brisvane {

inline constexpr int kPacketVersionRequest = 100;    // C to S
inline constexpr int kPacketVersionReply = 101;      // S to C: VERSION
inline constexpr int kPacketFile = 102;              // C to S: FILENAME, the file as data
inline constexpr int kPacketFileAck = 103;           // S to C: SUCCESS = the name written
inline constexpr int kPacketSetupRequest = 106;      // C to S
inline constexpr int kPacketUnused = 107;
inline constexpr int kPacketBusy = 108;              // S to C: a console is being served
inline constexpr int kPacketTransactionBegin = 200;  // C to S
inline constexpr int kPacketTransactionAck = 201;    // S to C
inline constexpr int kPacketSessionEnd = 202;        // C to S: all files sent
inline constexpr int kPacketSessionEndAck = 203;     // S to C
inline constexpr int kPacketUpdateDone = 204;        // S to C: RESULT = "SUC" or "FAIL"
inline constexpr int kStateFirst = 205;
inline constexpr int kStateNoIdentity = 205;         // the identity file cannot be read
inline constexpr int kStateClosingApplication = 206;
inline constexpr int kStateApplicationWaitFailed = 207;
inline constexpr int kStateApplicationEnded = 208;
inline constexpr int kStateBackupBegins = 209;
inline constexpr int kStateBackupFailed = 210;
inline constexpr int kStateBackupMade = 211;
inline constexpr int kStateSetupBegins = 212;
inline constexpr int kStateSetupFailed = 213;
inline constexpr int kStateSetupSucceeded = 214;
// The package's signature or files did not pass the site's check: nothing is
// installed. Always followed by kStateNoIdentity, the failure that ends the update
// for consoles that know nothing of signing.
inline constexpr int kStatePackageRefused = 215;
inline constexpr int kStateRestoreFailed = 218;
inline constexpr int kStateLast = 218;

}  // namespace brisvane
