#pragma once

// The registry calls for the POSIX backend: HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER of this machine, kept in <root>/registry.db.
//
// Key and value names compare without regard to case; "\" separates keys, and
// empty parts (a trailing or doubled backslash) are ignored. Values keep the type
// and the bytes they were given. Each change is one transaction, and several
// processes may read and write at once. A key opened (or created) with write
// rights where the database cannot be written fails with ERROR_ACCESS_DENIED;
// so does a change through a handle that lacks the right for it. Every opened key
// must be closed with RegCloseKey. Any thread; nothing is dispatched inside a
// call. A change waits, blocked in the kernel, while another thread or process
// makes its own; a connection that skips that turn-taking (another SQLite client)
// is waited for at most ten seconds.

#include "platform/WinTypes.h"

using REGSAM = DWORD;
using LSTATUS = LONG;

// Macros, as on the platform: a handle value cannot be a constant expression.
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_READ =
    (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
inline constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                          KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
                                         ~SYNCHRONIZE;

inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

// ERROR_FILE_NOT_FOUND (2) when the key does not exist.
BRISVANE_API LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result);
// Creates every missing key on the way; *disposition says whether the last one was new.
BRISVANE_API LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                     REGSAM desired, const LPSECURITY_ATTRIBUTES security, HKEY* result,
                                     DWORD* disposition);
// With data null, *dataSize gets the size. A buffer too small gives ERROR_MORE_DATA
// (234) with the size needed in *dataSize and nothing copied. Null or "" names the
// key's default value.
BRISVANE_API LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                                      DWORD* dataSize);
BRISVANE_API LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD dataSize);
BRISVANE_API LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
// Refuses a key that still has sub-keys (ERROR_ACCESS_DENIED).
BRISVANE_API LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes the sub-key with everything below it; with subKey null, every value and
// sub-key of key itself.
BRISVANE_API LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey);
BRISVANE_API LSTATUS RegCloseKey(HKEY key);
// Values in the order they were first set; ERROR_NO_MORE_ITEMS past the last. *nameLength
// holds the buffer's size in characters on entry and the name's length on return.
BRISVANE_API LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* nameLength, DWORD* reserved,
                                   DWORD* type, BYTE* data, DWORD* dataSize);
// Sub-keys in case-insensitive name order; no class, and a zero last-write time.
BRISVANE_API LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD* reserved,
                                   LPSTR keyClass, DWORD* classLength, PFILETIME lastWriteTime);
