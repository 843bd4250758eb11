#pragma once

// The remote access service's state on this machine, kept under <root>/ras/ and
// shared by all of its processes: the devices ("devices"), the default phonebook
// ("rasphone.pbk"), the lines ("lines") and the connections ("connections").
//
// Every read or change is one transaction: it holds the machine's lock file
// (<root>/ras/lock, flock(2): shared to read, exclusive to change) from loading the
// files to storing them, so a change of one process is never lost to another's. A
// file is replaced by one rename, mode 0600 in a folder of mode 0700. Any thread;
// a transaction blocks in the kernel while another one holds the lock, and the
// function it runs must be short and must not start another transaction.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ras/Ras.h"

namespace platform::ras {

struct Device {
  std::string name;
  std::string type;
};

// How a number answers a call.
enum class Answer { Connected, Busy, NoAnswer, NoDialTone, AuthRefused, Refused };

struct Line {
  std::string number;
  Answer answer = Answer::Connected;
  DWORD afterMs = 1000;        // from the dial to its outcome
  std::string user;            // empty: any user is accepted
  std::string passwordCheck;   // LineSecret's check of the accepted password; empty: any
  std::string hook;            // LineHook.h: run when a call connects and when it is hung up
};

struct PhonebookEntry {
  std::string name;
  RASENTRYA properties{};
};

struct Connection {
  DWORD handle = 0;
  std::string entry;
  std::string deviceType;
  std::string deviceName;
  std::string phoneNumber;
  RASCONNSTATE state = RASCS_OpenPort;
  DWORD error = 0;
  pid_t owner = 0;  // the process whose service thread dials it
  std::string hook;  // its line's hook, run again when it is hung up
};

struct MachineState {
  std::vector<Device> devices;
  std::vector<PhonebookEntry> entries;
  std::vector<Line> lines;
  std::vector<Connection> connections;
  DWORD nextHandle = 1;
  // Whether the files that name hooks are this user's alone (LineHook.h).
  bool hooksTrusted = true;

  [[nodiscard]] PhonebookEntry* findEntry(const char* name);
  [[nodiscard]] const PhonebookEntry* findEntry(const char* name) const;
  [[nodiscard]] const Device* findDevice(const char* name) const;
  [[nodiscard]] const Line* findLine(const std::string& number) const;
  [[nodiscard]] Connection* findConnection(DWORD handle);
  [[nodiscard]] const Connection* findConnection(DWORD handle) const;
};

// Reads the state; 0, or ERROR_CANNOT_LOAD_PHONEBOOK when the files cannot be read.
DWORD readMachine(const std::function<void(const MachineState&)>& look);
// Reads the state, lets change alter it and stores what it altered when it returns
// true. 0, or ERROR_CANNOT_LOAD_PHONEBOOK / ERROR_CANNOT_WRITE_PHONEBOOK.
DWORD changeMachine(const std::function<bool(MachineState&)>& change);

// Names of devices, entries and users compare as the platform compares them:
// ignoring case, multibyte-aware in the ANSI code page.
[[nodiscard]] bool sameName(const std::string& a, const char* b);

// The names and the form of the answers, as the administrator writes them.
[[nodiscard]] const char* answerName(Answer answer);
[[nodiscard]] bool answerFromName(const std::string& name, Answer& answer);

}  // namespace platform::ras
