#pragma once

// The library's result codes: every fallible operation returns a long that is 0 on
// success and one of these otherwise. One flat space shared by every subsystem; some
// codes serve several operations.

namespace brisvane {

inline constexpr long kOk = 0;
inline constexpr long kSetupNotStarted = 99;          // the setup process cannot be created
inline constexpr long kNoSuchFolder = 100;            // FindDir: no sub-folder of that name
inline constexpr long kNoSuchFile = 101;              // FindFile; the site's identity file cannot be opened
inline constexpr long kNotReadableText = 104;         // BackupToOrg: an argument is not a readable text
inline constexpr long kInstalledKeyMissing = 105;     // the installed-product key cannot be opened
inline constexpr long kInstalledPathMissing = 106;    // "InstalledPath" cannot be read
inline constexpr long kFileNotDeleted = 112;          // DeleteFiles
inline constexpr long kFolderNotDeleted = 113;        // DeleteDir
inline constexpr long kSubFolderReadOnly = 114;       // DeleteDir
inline constexpr long kFolderNotCreated = 115;        // CopyDir
inline constexpr long kFileNotCopied = 116;           // CopyFiles, CopyDir; a received file cannot be created
inline constexpr long kMoveFailed = 117;              // MoveDir
inline constexpr long kEmptyFileName = 130;           // FindFile
inline constexpr long kNoFolderSelected = 131;        // FindDir, FindFile, GetAllDir
inline constexpr long kFolderNotAccepted = 132;       // SelectDir
inline constexpr long kBackupFailed = 133;            // BackupToOrg
inline constexpr long kRestoreFailed = 134;           // RestoreToBackup
inline constexpr long kPackageNotChosen = 140;        // OpenPackage
inline constexpr long kFileNotOpened = 141;           // a file cannot be opened
inline constexpr long kNoVersionFile = 142;           // LoadVersion
inline constexpr long kNothingRead = 143;             // an empty version file; the first read gives nothing
inline constexpr long kEmptyFile = 144;               // a file to be sent, or the identity file, is empty
inline constexpr long kNoSetupProgram = 145;          // neither "data1" nor "setup.exe"
inline constexpr long kSetupFailed = 146;             // no result file in time, or not "success"
inline constexpr long kPackageNotChecked = 147;       // SetPackageManager
inline constexpr long kNoPackageFiles = 148;          // the package folder holds no file
inline constexpr long kWriteFailed = 149;             // writing a received file failed
inline constexpr long kNoWindow = 150;                // CNetworkController::SetMsgWnd
inline constexpr long kBadBlock = 151;                // a block's pointer does not cover its length
inline constexpr long kNoMemory = 152;                // a packet buffer cannot be allocated
inline constexpr long kReceiveFailed = 153;           // a receive failed or the connection ended in a packet; no file name
inline constexpr long kSendFailed = 155;              // a send failed, was cancelled, or one is under way
inline constexpr long kNoPacketReady = 157;           // CNetworkController::GetData
inline constexpr long kSocketNotCreated = 158;        // the socket cannot be created
inline constexpr long kListenFailed = 159;            // the socket cannot listen
inline constexpr long kBadHeader = 161;               // a short header or refused block lengths
inline constexpr long kBadPacketType = 163;           // packet type below 100
inline constexpr long kEndpointBusy = 165;            // CUpdateManager: a previous run is under way
inline constexpr long kConnectFailed = 166;           // the connection cannot be made
inline constexpr long kNoSiteVersion = 180;           // the site reported no usable version
inline constexpr long kUpdateDeclined = 181;          // the operator declined the update
inline constexpr long kApplicationWaitFailed = 182;   // the site's running application did not end
inline constexpr long kPackageRefused = 183;          // a received package failed its signature check
inline constexpr long kFileTooLargeForPacket = 184;   // a package file beyond one packet, to a site without pieces
inline constexpr long kFileTooLargeForSite = 185;     // a package file beyond the largest the site said it takes

}  // namespace brisvane
