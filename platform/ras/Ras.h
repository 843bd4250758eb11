#pragma once

// The remote access service: the ANSI calls the dial-up wrapper makes, on a service
// of our own that keeps the machine's devices, its default phonebook, the lines
// (how each number answers) and the active connections under <root>/ras/, shared by
// every process of the machine.
//
// The structures have the layouts of their Windows XP versions, packed to four bytes
// as the service's headers pack them, with 32-bit handles: their sizes are the dwSize
// values a caller must write (RASDEVINFOA 152, RASENTRYA 2884, RASDIALPARAMSA 1060,
// RASCONNSTATUSA 288, RASCONNA 704). Another dwSize gives ERROR_INVALID_SIZE; a
// counting call whose buffer is too small gives ERROR_BUFFER_TOO_SMALL with the size
// needed. Only the default phonebook exists: a phonebook path other than null or ""
// gives ERROR_CANNOT_OPEN_PHONEBOOK.
//
// Threads: any thread may call any of these; none dispatches messages. RasDialA with a
// notifier returns at once and walks the connection's states on a thread of the
// service, which calls the notifier from there, once per state. RasHangUpA ends the
// connection before it returns: a dial of this process under way is stopped (its
// notifier is called a last time with RASCS_Disconnected, and not after RasHangUpA
// has returned), one of another process ends at that dial's next state. A handle
// this process dialled reads RASCS_Disconnected once its connection has gone.

#include <cstdint>

#include "platform/WinTypes.h"
#include "platform/fs/FileErrors.h"  // ERROR_INVALID_NAME, ERROR_INSUFFICIENT_BUFFER

// The service's handles are 32-bit numbers, unique on the machine; null is none.
struct HRASCONN {
  std::uint32_t value = 0;
  constexpr HRASCONN() = default;
  constexpr HRASCONN(std::nullptr_t) {}  // NOLINT: null converts, as for a pointer handle
  constexpr explicit HRASCONN(std::uint32_t v) : value(v) {}
  constexpr explicit operator bool() const { return value != 0; }
  friend constexpr bool operator==(HRASCONN, HRASCONN) = default;
  friend constexpr bool operator==(HRASCONN h, std::nullptr_t) { return h.value == 0; }
};
using LPHRASCONN = HRASCONN*;

inline constexpr int RAS_MaxDeviceType = 16;
inline constexpr int RAS_MaxDeviceName = 128;
inline constexpr int RAS_MaxEntryName = 256;
inline constexpr int RAS_MaxPhoneNumber = 128;
inline constexpr int RAS_MaxCallbackNumber = 128;
inline constexpr int RAS_MaxAreaCode = 10;
inline constexpr int RAS_MaxPadType = 32;
inline constexpr int RAS_MaxX25Address = 200;
inline constexpr int RAS_MaxFacilities = 200;
inline constexpr int RAS_MaxUserData = 200;
inline constexpr int RAS_MaxDnsSuffix = 256;
inline constexpr int UNLEN = 256;
inline constexpr int PWLEN = 256;
inline constexpr int DNLEN = 15;

enum RASCONNSTATE : DWORD {
  RASCS_OpenPort = 0,
  RASCS_PortOpened,
  RASCS_ConnectDevice,
  RASCS_DeviceConnected,
  RASCS_AllDevicesConnected,
  RASCS_Authenticate,
  RASCS_AuthNotify,
  RASCS_AuthRetry,
  RASCS_AuthCallback,
  RASCS_AuthChangePassword,
  RASCS_AuthProject,
  RASCS_AuthLinkSpeed,
  RASCS_AuthAck,
  RASCS_ReAuthenticate,
  RASCS_Authenticated,
  RASCS_PrepareForCallback,
  RASCS_WaitForModemReset,
  RASCS_WaitForCallback,
  RASCS_Projected,
  RASCS_StartAuthentication,
  RASCS_CallbackComplete,
  RASCS_LogonNetwork,
  RASCS_SubEntryConnected,
  RASCS_SubEntryDisconnected,
  RASCS_Interactive = 0x1000,
  RASCS_RetryAuthentication,
  RASCS_CallbackSetByCaller,
  RASCS_PasswordExpired,
  RASCS_Connected = 0x2000,
  RASCS_Disconnected,
};

struct RASIPADDR {
  BYTE a, b, c, d;
};

struct RAS_GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};

struct RAS_LUID {
  DWORD LowPart;
  LONG HighPart;
};

#pragma pack(push, 4)

struct RASDEVINFOA {
  DWORD dwSize;
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASENTRYA {
  DWORD dwSize;
  DWORD dwfOptions;
  DWORD dwCountryID;
  DWORD dwCountryCode;
  CHAR szAreaCode[RAS_MaxAreaCode + 1];
  CHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
  DWORD dwAlternateOffset;
  RASIPADDR ipaddr;
  RASIPADDR ipaddrDns;
  RASIPADDR ipaddrDnsAlt;
  RASIPADDR ipaddrWins;
  RASIPADDR ipaddrWinsAlt;
  DWORD dwFrameSize;
  DWORD dwfNetProtocols;
  DWORD dwFramingProtocol;
  CHAR szScript[MAX_PATH];
  CHAR szAutodialDll[MAX_PATH];
  CHAR szAutodialFunc[MAX_PATH];
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
  CHAR szX25PadType[RAS_MaxPadType + 1];
  CHAR szX25Address[RAS_MaxX25Address + 1];
  CHAR szX25Facilities[RAS_MaxFacilities + 1];
  CHAR szX25UserData[RAS_MaxUserData + 1];
  DWORD dwChannels;
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD dwSubEntries;
  DWORD dwDialMode;
  DWORD dwDialExtraPercent;
  DWORD dwDialExtraSampleSeconds;
  DWORD dwHangUpExtraPercent;
  DWORD dwHangUpExtraSampleSeconds;
  DWORD dwIdleDisconnectSeconds;
  DWORD dwType;
  DWORD dwEncryptionType;
  DWORD dwCustomAuthKey;
  RAS_GUID guidId;
  CHAR szCustomDialDll[MAX_PATH];
  DWORD dwVpnStrategy;
  DWORD dwfOptions2;
  DWORD dwfOptions3;
  CHAR szDnsSuffix[RAS_MaxDnsSuffix];
  DWORD dwTcpWindowSize;
  CHAR szPrerequisitePbk[MAX_PATH];
  CHAR szPrerequisiteEntry[RAS_MaxEntryName + 1];
  DWORD dwRedialCount;
  DWORD dwRedialPause;
};

struct RASDIALPARAMSA {
  DWORD dwSize;
  CHAR szEntryName[RAS_MaxEntryName + 1];
  CHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  CHAR szCallbackNumber[RAS_MaxCallbackNumber + 1];
  CHAR szUserName[UNLEN + 1];
  CHAR szPassword[PWLEN + 1];
  CHAR szDomain[DNLEN + 1];
  DWORD dwSubEntry;
  DWORD dwCallbackId;
};

struct RASCONNSTATUSA {
  DWORD dwSize;
  RASCONNSTATE rasconnstate;
  DWORD dwError;
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
  CHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
};

struct RASCONNA {
  DWORD dwSize;
  HRASCONN hrasconn;
  CHAR szEntryName[RAS_MaxEntryName + 1];
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
  CHAR szPhonebook[MAX_PATH];
  DWORD dwSubEntry;
  RAS_GUID guidEntry;
  DWORD dwFlags;
  RAS_LUID luid;
};

struct RASDIALEXTENSIONS;

#pragma pack(pop)

static_assert(sizeof(RASDEVINFOA) == 152);
static_assert(sizeof(RASENTRYA) == 2884);
static_assert(sizeof(RASDIALPARAMSA) == 1060);
static_assert(sizeof(RASCONNSTATUSA) == 288);
static_assert(sizeof(RASCONNA) == 704);

using LPRASDEVINFOA = RASDEVINFOA*;
using LPRASENTRYA = RASENTRYA*;
using LPRASDIALPARAMSA = RASDIALPARAMSA*;
using LPRASCONNSTATUSA = RASCONNSTATUSA*;
using LPRASCONNA = RASCONNA*;
using LPRASDIALEXTENSIONS = RASDIALEXTENSIONS*;

// The notifier of type 1: connection, message (WM_RASDIALEVENT), state, error and
// extended error.
using RASDIALFUNC1 = void (*)(HRASCONN, UINT, RASCONNSTATE, DWORD, DWORD);
inline constexpr UINT WM_RASDIALEVENT = 0xCCCD;

// Device types.
inline constexpr const char* RASDT_Modem = "modem";
inline constexpr const char* RASDT_Isdn = "isdn";
inline constexpr const char* RASDT_Vpn = "vpn";

// Entry options, protocols and framing.
inline constexpr DWORD RASEO_IpHeaderCompression = 0x00000008;
inline constexpr DWORD RASEO_RemoteDefaultGateway = 0x00000010;
inline constexpr DWORD RASEO_SwCompression = 0x00000200;
inline constexpr DWORD RASEO_RequireEncryptedPw = 0x00000400;
inline constexpr DWORD RASEO_RequireMsEncryptedPw = 0x00000800;
inline constexpr DWORD RASEO_UseLogonCredentials = 0x00004000;
inline constexpr DWORD RASNP_Ip = 0x00000004;
inline constexpr DWORD RASFP_Ppp = 0x00000001;

// The service's error numbers; each has its text from RasGetErrorStringA.
inline constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
inline constexpr DWORD ERROR_DEVICE_DOES_NOT_EXIST = 608;
inline constexpr DWORD ERROR_BUFFER_INVALID = 610;
inline constexpr DWORD ERROR_CANNOT_OPEN_PHONEBOOK = 621;
inline constexpr DWORD ERROR_CANNOT_LOAD_PHONEBOOK = 622;
inline constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;
inline constexpr DWORD ERROR_CANNOT_WRITE_PHONEBOOK = 624;
inline constexpr DWORD ERROR_HARDWARE_FAILURE = 630;
inline constexpr DWORD ERROR_INVALID_SIZE = 632;
inline constexpr DWORD ERROR_PORT_NOT_AVAILABLE = 633;
inline constexpr DWORD ERROR_LINE_BUSY = 676;
inline constexpr DWORD ERROR_NO_ANSWER = 678;
inline constexpr DWORD ERROR_NO_DIALTONE = 680;
inline constexpr DWORD ERROR_AUTHENTICATION_FAILURE = 691;

// lpcb: the buffer's size in bytes; on ERROR_BUFFER_TOO_SMALL the size needed. The
// first entry's dwSize must be 152. Devices in the order they were installed.
BRISVANE_API DWORD RasEnumDevicesA(LPRASDEVINFOA info, LPDWORD lpcb, LPDWORD lpcDevices);
// 0 when the name is free, ERROR_ALREADY_EXISTS when an entry has it (names compare
// ignoring case), ERROR_INVALID_NAME for an empty, too long or control-character name
// or one that begins with a dot.
BRISVANE_API DWORD RasValidateEntryNameA(LPCSTR phonebook, LPCSTR entry);
// Creates or replaces the entry. The device-specific block is not kept.
BRISVANE_API DWORD RasSetEntryPropertiesA(LPCSTR phonebook, LPCSTR entry, LPRASENTRYA properties, DWORD cb,
                                          BYTE* deviceInfo, DWORD deviceInfoSize);
// *lpcb below 2884 (or properties null) gives ERROR_BUFFER_TOO_SMALL with 2884 in it;
// a missing entry ERROR_CANNOT_FIND_PHONEBOOK_ENTRY. No device-specific block is kept:
// *deviceInfoSize becomes 0.
BRISVANE_API DWORD RasGetEntryPropertiesA(LPCSTR phonebook, LPCSTR entry, LPRASENTRYA properties, LPDWORD lpcb,
                                          BYTE* deviceInfo, LPDWORD deviceInfoSize);
// Dials the entry (the parameters' number, when not empty, instead of the entry's).
// Only notifier type 1 is served; with a null notifier the call returns when the
// dial has ended. Refused at once (the result; *connection stays as it was) when the
// entry, its device or the line refuses: ERROR_CANNOT_FIND_PHONEBOOK_ENTRY,
// ERROR_DEVICE_DOES_NOT_EXIST, ERROR_PORT_NOT_AVAILABLE (the device is in use, or
// the line refuses calls). Otherwise the line's errors come through the notifier.
BRISVANE_API DWORD RasDialA(LPRASDIALEXTENSIONS extensions, LPCSTR phonebook, LPRASDIALPARAMSA params,
                            DWORD notifierType, LPVOID notifier, LPHRASCONN connection);
BRISVANE_API DWORD RasGetConnectStatusA(HRASCONN connection, LPRASCONNSTATUSA status);
// 0 with the text of a service error; ERROR_INVALID_PARAMETER (buffer untouched) for
// a number the service has no text for; ERROR_INSUFFICIENT_BUFFER when it does not fit.
BRISVANE_API DWORD RasGetErrorStringA(UINT error, LPSTR text, DWORD size);
BRISVANE_API DWORD RasHangUpA(HRASCONN connection);
// Every connection being dialled or up on the machine (a failed one until it is hung
// up). The first entry's dwSize must be 704.
BRISVANE_API DWORD RasEnumConnectionsA(LPRASCONNA connections, LPDWORD lpcb, LPDWORD lpcConnections);
