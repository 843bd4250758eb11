#pragma once

// Setting up the machine's remote access service, as its administrator does with
// `brisvane ras`: the devices it has, how each number answers, and a look at its
// phonebook and connections. Any thread; each call is one transaction of the
// machine's state (RasMachine.h) and returns 0 or the service's error number.

#include <string>
#include <vector>

#include "platform/Api.h"
#include "platform/ras/Ras.h"

namespace platform::ras {

struct DeviceSetting {
  std::string name;
  std::string type;  // "modem", "isdn", "vpn"... compared ignoring case
};

struct LineSetting {
  std::string number;
  std::string answers = "connected";  // connected, busy, no-answer, no-dialtone, auth-refused, refused
  DWORD afterMs = 1000;
  std::string user;      // empty: any user
  std::string password;  // empty: any password; only a salted check of it is kept
  std::string hook;      // empty: none; else a program LineHook.h accepts
};

struct EntrySummary {
  std::string name;
  std::string phoneNumber;
  std::string deviceType;
  std::string deviceName;
  DWORD options = 0;
  DWORD netProtocols = 0;
  DWORD framingProtocol = 0;
};

struct LineSummary {
  std::string number;
  std::string answers;
  DWORD afterMs = 0;
  std::string user;
  bool checksPassword = false;
  std::string hook;
};

struct ConnectionSummary {
  DWORD handle = 0;
  std::string entry;
  std::string deviceName;
  std::string phoneNumber;
  RASCONNSTATE state = RASCS_OpenPort;
  DWORD error = 0;
  long owner = 0;
};

struct ServiceStatus {
  std::vector<DeviceSetting> devices;
  std::vector<EntrySummary> entries;
  std::vector<LineSummary> lines;
  std::vector<ConnectionSummary> connections;
};

// Appended after the devices there are (enumeration order). ERROR_ALREADY_EXISTS for
// a name in use (ignoring case), ERROR_INVALID_NAME for an empty name or type, one
// too long for its field or holding a control character.
BRISVANE_API DWORD addDevice(const DeviceSetting& device);
// ERROR_DEVICE_DOES_NOT_EXIST when there is none of that name.
BRISVANE_API DWORD removeDevice(const std::string& name);
// Sets up or replaces the line of a number. ERROR_INVALID_PARAMETER for an unknown
// answer or an empty number, ERROR_INVALID_NAME for a control character in one; a
// hook that checkHookProgram refuses gives its error.
BRISVANE_API DWORD setLine(const LineSetting& line);
// ERROR_INVALID_PARAMETER when the number has no line.
BRISVANE_API DWORD removeLine(const std::string& number);
BRISVANE_API DWORD readServiceStatus(ServiceStatus& status);
// The connection's state name ("Connected", "OpenPort"...), for people.
[[nodiscard]] BRISVANE_API const char* stateName(RASCONNSTATE state);

}  // namespace platform::ras
