#pragma once

// CRasConnection: the dial-up wrapper's own record of its connection (the handle
// of the last dial and the last status read), with the calls of the remote access
// service that the wrapper makes. Not exported. A phonebook argument is "" for the
// default phonebook, which the service gets as a null pointer.
//
// Every call runs on the caller's thread and calls the service synchronously; none
// dispatches messages. Dial returns at once; the service then calls the notifier
// on a thread of its own.

#include <vector>

#include "platform/ras/Ras.h"
#include "platform/text/String.h"

class CRasConnection {
 public:
  CRasConnection();

  // Devices of type "MODEM" (ignoring case); -1 when the enumeration fails.
  int CountModems();
  // The modem names in the service's order into names, never more than it holds;
  // 1, or 0 when the enumeration fails.
  int GetModemNames(std::vector<CString>& names);
  // ERROR_ALREADY_EXISTS (nothing written) when the name is taken, else the result
  // of writing the new entry.
  DWORD CreateEntry(CString entry, CString deviceType, CString deviceName, DWORD netProtocols, DWORD framingProtocol,
                    CString phoneNumber, CString phonebook);
  // 0; 807 when the entry does not exist; else the service's error.
  DWORD GetEntryProperties(CString entry, RASENTRYA* properties, CString phonebook);
  // Sets (set nonzero) or clears the mask's bits in the entry's options.
  DWORD SetEntryOptions(CString entry, DWORD mask, int set, CString phonebook);

  // Starts a dial of the entry; the result of RasDialA. The password's copies made
  // here are wiped before it returns.
  DWORD Dial(CString entry, RASDIALFUNC1 notifier, CString phoneNumber, CString userName, CString password,
             CString domain, CString phonebook);
  // Reads the status into `status` and writes the state's text into text (a state
  // outside the table leaves it). *connected = 1 for the connected state; 1 when the
  // state ends a dial.
  int GetStatusText(CString& text, int* connected);
  // The service's text for error (or "Fail to get error string"), with the extended
  // code when it is nonzero; 808 for error 0, else RasGetErrorStringA's result.
  DWORD GetErrorText(DWORD error, DWORD extendedError, CString& text);
  // Hangs up the last dial's handle, else the entry's active connection; 1 when the
  // service accepted the hang-up.
  int HangUp(CString entry);
  // 1 when an active connection of the entry was found (ignoring case; with several,
  // the last listed), its handle in *found.
  int FindConnection(CString entry, HRASCONN* found);

  HRASCONN handle;
  RASCONNSTATUSA status;
};

// Results of the record's own.
inline constexpr DWORD kEntryNotFound = 807;
inline constexpr DWORD kNoErrorToDescribe = 808;
