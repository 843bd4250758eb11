/*
 * Answers the RAS calls for devices, phonebook entries, dialling and hanging up from a shared
 * MachineState. The calls check their arguments, then work in a callback given to readMachine or
 * changeMachine and pass results out through captured variables. RasDialA adds a Connection record
 * and hands the states to DialService, which updates the record as the dial proceeds; the status
 * and enumeration calls read it, and RasHangUpA removes it. The record carries what a hang-up
 * needs, so that another process can do it.
 */
#include "platform/ras/Ras.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ras/DialService.h"
#include "platform/ras/LineHook.h"
#include "platform/ras/LineSecret.h"
#include "platform/ras/RasMachine.h"

using platform::ras::Connection;
using platform::ras::DialService;
using platform::ras::MachineState;

namespace {

// A line that nobody has set up rings without an answer.
constexpr DWORD kUnknownLineDelayMs = 1000;

// N is the array's own size, so the copy is cut to fit and ends with a terminator: a field of 8
// keeps at most 7 characters.
template <std::size_t N>
void copyText(CHAR (&field)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// Callers' structures are tested with this before their texts are used as C strings, which would
// otherwise be read past the field.
template <std::size_t N>
bool terminated(const CHAR (&field)[N]) {
  return ::memchr(field, '\0', N) != nullptr;
}

bool defaultPhonebook(LPCSTR phonebook) { return phonebook == nullptr || phonebook[0] == '\0'; }

bool validEntryName(LPCSTR name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '.') return false;
  const std::size_t length = ::strnlen(name, RAS_MaxEntryName + 1);
  // The count above stops one past the limit, which is enough to tell a name that is too long
  // without reading further into it.
  if (length > RAS_MaxEntryName) return false;
  // The cast matters where char is signed: a byte from 0x80 up would be negative, fall below 0x20
  // and be refused as a control character.
  return std::none_of(name, name + length, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; });
}

// Wipes a copy of the dial's password when it goes.
class WipedText {
 public:
  // Reads at most the whole password field, even if it had no terminator.
  explicit WipedText(const CHAR* text) : text_(text, ::strnlen(text, PWLEN + 1)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  // explicit_bzero is used because a plain memset of memory about to be freed may be optimized
  // away. Copying is deleted so that no second holder of the text arises.
  ~WipedText() { ::explicit_bzero(text_.data(), text_.size()); }
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A line without a user name takes any, and one without a password check takes any password. The
// result only matters for a line that answers Connected, where walkFor turns false into a failed
// authentication.
bool credentialsAccepted(const platform::ras::Line& line, const RASDIALPARAMSA& params) {
  if (!line.user.empty() && !platform::ras::sameName(line.user, params.szUserName)) return false;
  if (line.passwordCheck.empty()) return true;
  const WipedText password(params.szPassword);
  return platform::ras::passwordMatches(password.text(), line.passwordCheck);
}

// The counting calls: with a buffer too small (or none) for every record, the size
// needed and the count; else the records, each slot zeroed with its dwSize first.
template <typename Slot, typename Record, typename Fill>
DWORD listInto(Slot* buffer, LPDWORD lpcb, LPDWORD count, std::vector<Record> MachineState::*records, Fill fill) {
  if (lpcb == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  if (buffer != nullptr && buffer->dwSize != sizeof(Slot)) return ERROR_INVALID_SIZE;
  DWORD result = 0;
  const DWORD read = platform::ras::readMachine([&](const MachineState& state) {
    const auto& list = state.*records;
    const auto needed = static_cast<DWORD>(list.size() * sizeof(Slot));
    *count = static_cast<DWORD>(list.size());
    // Nothing is filled in part. With three records, a buffer for two gets ERROR_BUFFER_TOO_SMALL,
    // the count 3 and the size of three slots; with no records, even a null buffer gives 0.
    const bool fits = buffer != nullptr && *lpcb >= needed;
    *lpcb = needed;
    if (!fits) {
      result = needed == 0 ? 0 : ERROR_BUFFER_TOO_SMALL;
      return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      buffer[i] = Slot{};
      buffer[i].dwSize = sizeof(Slot);
      fill(list[i], buffer[i]);
    }
  });
  // A failure to read the state comes before anything the callback decided.
  return read != 0 ? read : result;
}

}  // namespace

DWORD RasEnumDevicesA(LPRASDEVINFOA info, LPDWORD lpcb, LPDWORD lpcDevices) {
  return listInto(info, lpcb, lpcDevices, &MachineState::devices,
                  [](const platform::ras::Device& device, RASDEVINFOA& slot) {
                    copyText(slot.szDeviceType, device.type);
                    copyText(slot.szDeviceName, device.name);
                  });
}

DWORD RasValidateEntryNameA(LPCSTR phonebook, LPCSTR entry) {
  if (!defaultPhonebook(phonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (!validEntryName(entry)) return ERROR_INVALID_NAME;
  bool exists = false;
  const DWORD read = platform::ras::readMachine(
      [&](const MachineState& state) { exists = state.findEntry(entry) != nullptr; });
  if (read != 0) return read;
  // ERROR_ALREADY_EXISTS means that the name is well formed but taken; 0 means that it is free to
  // use.
  return exists ? ERROR_ALREADY_EXISTS : 0;
}

DWORD RasSetEntryPropertiesA(LPCSTR phonebook, LPCSTR entry, LPRASENTRYA properties, DWORD cb, BYTE*, DWORD) {
  if (!defaultPhonebook(phonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (!validEntryName(entry)) return ERROR_INVALID_NAME;
  if (properties == nullptr) return ERROR_INVALID_PARAMETER;
  if (properties->dwSize != sizeof(RASENTRYA)) return ERROR_INVALID_SIZE;
  if (cb < sizeof(RASENTRYA)) return ERROR_BUFFER_INVALID;
  const RASENTRYA& p = *properties;
  // The stored texts are later used as C strings, the device name and the phone number by RasDialA
  // among them, so each must end within its field.
  if (!terminated(p.szAreaCode) || !terminated(p.szLocalPhoneNumber) || !terminated(p.szScript) ||
      !terminated(p.szAutodialDll) || !terminated(p.szAutodialFunc) || !terminated(p.szDeviceType) ||
      !terminated(p.szDeviceName) || !terminated(p.szX25PadType) || !terminated(p.szX25Address) ||
      !terminated(p.szX25Facilities) || !terminated(p.szX25UserData) || !terminated(p.szCustomDialDll) ||
      !terminated(p.szDnsSuffix) || !terminated(p.szPrerequisitePbk) || !terminated(p.szPrerequisiteEntry)) {
    return ERROR_INVALID_PARAMETER;
  }
  return platform::ras::changeMachine([&](MachineState& state) {
    // An existing entry keeps its stored name and has all its properties replaced, not merged.
    if (auto* existing = state.findEntry(entry)) {
      existing->properties = p;
    } else {
      state.entries.push_back({entry, p});
    }
    return true;
  });
}

DWORD RasGetEntryPropertiesA(LPCSTR phonebook, LPCSTR entry, LPRASENTRYA properties, LPDWORD lpcb, BYTE*,
                             LPDWORD deviceInfoSize) {
  if (!defaultPhonebook(phonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (lpcb == nullptr) return ERROR_INVALID_PARAMETER;
  if (deviceInfoSize != nullptr) *deviceInfoSize = 0;
  // This comes before the entry name is looked at, so a caller can ask for the size without naming
  // a valid entry.
  if (properties == nullptr || *lpcb < sizeof(RASENTRYA)) {
    *lpcb = sizeof(RASENTRYA);
    return ERROR_BUFFER_TOO_SMALL;
  }
  if (properties->dwSize != sizeof(RASENTRYA)) return ERROR_INVALID_SIZE;
  if (!validEntryName(entry)) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
  bool found = false;
  const DWORD read = platform::ras::readMachine([&](const MachineState& state) {
    if (const auto* stored = state.findEntry(entry)) {
      *properties = stored->properties;
      // Set here rather than taken from the stored copy, as the phonebook's field table leaves the
      // size out.
      properties->dwSize = sizeof(RASENTRYA);
      found = true;
    }
  });
  if (read != 0) return read;
  *lpcb = sizeof(RASENTRYA);
  return found ? 0 : ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

DWORD RasDialA(LPRASDIALEXTENSIONS, LPCSTR phonebook, LPRASDIALPARAMSA params, DWORD notifierType, LPVOID notifier,
               LPHRASCONN connection) {
  if (params == nullptr || connection == nullptr) return ERROR_INVALID_PARAMETER;
  if (params->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
  // Type 1 is the one whose signature matches the cast to RASDIALFUNC1 below; without a notifier
  // the type is ignored.
  if (notifier != nullptr && notifierType != 1) return ERROR_INVALID_PARAMETER;
  if (!defaultPhonebook(phonebook)) return ERROR_CANNOT_OPEN_PHONEBOOK;
  if (!terminated(params->szEntryName) || !terminated(params->szPhoneNumber) || !terminated(params->szUserName) ||
      !terminated(params->szPassword) || !terminated(params->szDomain) || !terminated(params->szCallbackNumber)) {
    return ERROR_INVALID_PARAMETER;
  }

  DWORD handle = 0;
  DWORD refusal = 0;
  std::vector<platform::ras::DialStep> steps;
  DWORD afterMs = kUnknownLineDelayMs;
  platform::ras::LineHookCall hook;
  // The device's in-use test and the new record belong to one change. Split in two, they would let
  // two dials both find the device free. On a refusal the callback returns false and leaves the
  // state as it was.
  const DWORD stored = platform::ras::changeMachine([&](MachineState& state) {
    const auto* entry = state.findEntry(params->szEntryName);
    if (entry == nullptr) {
      refusal = ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
      return false;
    }
    const auto* device = state.findDevice(entry->properties.szDeviceName);
    if (device == nullptr) {
      refusal = ERROR_DEVICE_DOES_NOT_EXIST;
      return false;
    }
    // Any record on the device counts, whichever process made it. A failed dial counts too while
    // its record stays, because walk() keeps the record when a state ends in an error.
    const bool inUse = std::any_of(state.connections.begin(), state.connections.end(),
                                   [&](const Connection& c) { return platform::ras::sameName(c.deviceName, device->name.c_str()); });
    // A number given with the dial takes the place of the entry's own; the line is looked up by
    // whichever was chosen.
    const std::string number =
        params->szPhoneNumber[0] != '\0' ? params->szPhoneNumber : entry->properties.szLocalPhoneNumber;
    const auto* line = state.findLine(number);
    if (inUse || (line != nullptr && line->answer == platform::ras::Answer::Refused)) {
      refusal = ERROR_PORT_NOT_AVAILABLE;
      return false;
    }
    // The dial is refused outright instead of connecting with the hook left out.
    if (line != nullptr && !line->hook.empty() && !state.hooksTrusted) {
      refusal = ERROR_ACCESS_DENIED;
      return false;
    }
    // An unknown number walks three states to ERROR_NO_ANSWER, with 1000 / 2 = 500 ms between
    // them.
    if (line == nullptr) {
      steps = platform::ras::walkFor(platform::ras::Answer::NoAnswer, true);
    } else {
      hook = {line->hook, number};
      steps = platform::ras::walkFor(line->answer, credentialsAccepted(*line, *params));
      afterMs = line->afterMs;
    }
    Connection record;
    record.handle = state.nextHandle++;
    // After the highest DWORD the counter would wrap to 0, which the other calls reject as no
    // handle, so it goes on at 1.
    if (state.nextHandle == 0) state.nextHandle = 1;
    record.entry = entry->name;
    record.deviceType = device->type;
    record.deviceName = device->name;
    record.phoneNumber = number;
    record.owner = ::getpid();
    // Kept in the record so that RasHangUpA can run the hook's "down" in a process that did not
    // dial.
    record.hook = hook.program;
    handle = record.handle;
    state.connections.push_back(std::move(record));
    return true;
  });
  if (stored != 0) return stored;
  if (refusal != 0) return refusal;
  *connection = HRASCONN(handle);
  // The line's time is shared among the gaps, one fewer than the states. A full connect has 11
  // states, so 1000 ms gives 100 ms a gap; a refused authentication has 7, giving 166. The test
  // avoids a division by zero.
  const DWORD stepDelay = steps.size() > 1 ? afterMs / static_cast<DWORD>(steps.size() - 1) : 0;
  // The handle has been handed out already, because the notifier may run before this call returns.
  // With a notifier the result is 0 and later errors go to it; without one it is the error the
  // dial ended with. After a failure the handle still needs RasHangUpA to remove its record.
  return DialService::instance().start(handle, std::move(steps), stepDelay,
                                       reinterpret_cast<RASDIALFUNC1>(notifier), std::move(hook));
}

DWORD RasGetConnectStatusA(HRASCONN connection, LPRASCONNSTATUSA status) {
  if (status == nullptr) return ERROR_INVALID_PARAMETER;
  if (status->dwSize != sizeof(RASCONNSTATUSA)) return ERROR_INVALID_SIZE;
  if (!connection) return ERROR_INVALID_HANDLE;
  bool found = false;
  const DWORD read = platform::ras::readMachine([&](const MachineState& state) {
    if (const auto* record = state.findConnection(connection.value)) {
      found = true;
      status->rasconnstate = record->state;
      status->dwError = record->error;
      copyText(status->szDeviceType, record->deviceType);
      copyText(status->szDeviceName, record->deviceName);
      copyText(status->szPhoneNumber, record->phoneNumber);
    }
  });
  if (read != 0) return read;
  if (found) return 0;
  // A connection of this process that has been hung up ends at Disconnected.
  if (DialService::instance().dialledHere(connection.value)) {
    // Only the state and the error are filled in; the device and number went with the record, so
    // those fields keep what the caller had in them.
    status->rasconnstate = RASCS_Disconnected;
    status->dwError = 0;
    return 0;
  }
  return ERROR_INVALID_HANDLE;
}

DWORD RasHangUpA(HRASCONN connection) {
  if (!connection) return ERROR_INVALID_HANDLE;
  bool found = false;
  platform::ras::LineHookCall takeDown;
  // The hook's details are copied before the erase, as record points into the vector being
  // changed. A call hung up before Connected was recorded leaves takeDown empty; if its "up" had
  // already run, walk() finds the record gone and runs "down" itself.
  const DWORD changed = platform::ras::changeMachine([&](MachineState& state) {
    const Connection* record = state.findConnection(connection.value);
    if (record == nullptr) return false;
    // Only a connection that came up had its hook run, and only trusted files name one.
    if (record->state == RASCS_Connected && state.hooksTrusted) takeDown = {record->hook, record->phoneNumber};
    std::erase_if(state.connections, [&](const Connection& c) { return c.handle == connection.value; });
    found = true;
    return true;
  });
  // Called after the record is gone and whatever the change returned, so this process's walk is
  // cancelled even when the change failed. It waits for the walk's thread, unless it runs on it,
  // before "down" starts.
  DialService::instance().stop(connection.value);
  if (changed != 0) return changed;
  // A failing "down" does not undo the hang-up, so its result is dropped.
  if (!takeDown.program.empty()) (void)platform::ras::runLineHook(takeDown.program, "down", takeDown.number);
  return found ? 0 : ERROR_INVALID_HANDLE;
}

DWORD RasEnumConnectionsA(LPRASCONNA connections, LPDWORD lpcb, LPDWORD lpcConnections) {
  // Failed dials are listed too, as long as their records stay. Each call appears as subentry 1,
  // with its handle doubling as the low part of the luid.
  return listInto(connections, lpcb, lpcConnections, &MachineState::connections,
                  [](const Connection& record, RASCONNA& slot) {
                    slot.hrasconn = HRASCONN(record.handle);
                    copyText(slot.szEntryName, record.entry);
                    copyText(slot.szDeviceType, record.deviceType);
                    copyText(slot.szDeviceName, record.deviceName);
                    slot.dwSubEntry = 1;
                    slot.luid.LowPart = record.handle;
                  });
}
