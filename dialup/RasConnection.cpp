/*
 * Wraps the remote access service's calls for devices, phonebook entries, dialling, status and
 * hanging up. Lists are fetched in two steps, first the count and then the rows. Dial stores the
 * handle that GetStatusText reads from and that HangUp prefers over a search by entry name. Most
 * results are the service's own codes, passed on for the caller to turn into text.
 */
#include "dialup/RasConnection.h"

#include <cstring>

#include "dialup/ConnectionStateText.h"
#include "dialup/SecretText.h"
#include "platform/text/CodePage.h"

namespace {

constexpr DWORD kErrorTextSize = 256;

// The pointer borrows the string's buffer, so it is good only while phonebook lives unchanged.
LPCSTR phonebookArgument(const CString& phonebook) {
  return phonebook.IsEmpty() ? nullptr : static_cast<const char*>(phonebook);
}

template <std::size_t N>
void copyField(CHAR (&field)[N], const CString& text) {
  // Text too long for the field is cut to N - 1 bytes, which leaves room for the terminator: a
  // 10-byte field takes 9 bytes of text.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), N - 1);
  std::memcpy(field, static_cast<const char*>(text), length);
  field[length] = '\0';
}

bool sameText(const char* a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b)) == 0;
}

// The service's devices, in its order; false when it cannot list them.
bool enumerateDevices(std::vector<RASDEVINFOA>& devices) {
  DWORD size = 0;
  DWORD count = 0;
  // Without a buffer this call only fills in size and count. A count of 0 gives an empty list and
  // true, so CountModems returns 0 for it and not -1.
  RasEnumDevicesA(nullptr, &size, &count);
  devices.clear();
  if (count == 0) return true;
  devices.assign(count, RASDEVINFOA{});
  // The service reads the structure's size from the first element to learn which layout the caller
  // uses.
  devices[0].dwSize = sizeof(RASDEVINFOA);
  size = static_cast<DWORD>(devices.size() * sizeof(RASDEVINFOA));
  if (RasEnumDevicesA(devices.data(), &size, &count) != 0) return false;
  // Fewer devices may be listed now than were counted above; the unused rows are dropped.
  devices.resize(count);
  return true;
}

bool isModem(const RASDEVINFOA& device) { return sameText(device.szDeviceType, "MODEM"); }

}  // namespace

CRasConnection::CRasConnection() : handle(nullptr), status{} { status.dwSize = sizeof(RASCONNSTATUSA); }

int CRasConnection::CountModems() {
  std::vector<RASDEVINFOA> devices;
  if (!enumerateDevices(devices)) return -1;
  int modems = 0;
  for (const auto& device : devices) modems += isModem(device) ? 1 : 0;
  return modems;
}

int CRasConnection::GetModemNames(std::vector<CString>& names) {
  std::vector<RASDEVINFOA> devices;
  if (!enumerateDevices(devices)) return 0;
  std::size_t slot = 0;
  for (const auto& device : devices) {
    // names is sized by the caller from an earlier count, so a modem added since then must not be
    // written past its end. Slots without a modem keep their value.
    if (slot == names.size()) break;
    if (isModem(device)) names[slot++] = device.szDeviceName;
  }
  return 1;
}

DWORD CRasConnection::CreateEntry(CString entry, CString deviceType, CString deviceName, DWORD netProtocols,
                                  DWORD framingProtocol, CString phoneNumber, CString phonebook) {
  // The check comes before the write because RasSetEntryPropertiesA would change an existing entry
  // of that name.
  if (RasValidateEntryNameA(nullptr, entry) == ERROR_ALREADY_EXISTS) return ERROR_ALREADY_EXISTS;
  RASENTRYA properties{};
  properties.dwSize = sizeof(RASENTRYA);
  copyField(properties.szLocalPhoneNumber, phoneNumber);
  properties.dwfNetProtocols = netProtocols;
  properties.dwFramingProtocol = framingProtocol;
  copyField(properties.szDeviceType, deviceType);
  copyField(properties.szDeviceName, deviceName);
  return RasSetEntryPropertiesA(phonebookArgument(phonebook), entry, &properties, sizeof(RASENTRYA), nullptr, 0);
}

DWORD CRasConnection::GetEntryProperties(CString entry, RASENTRYA* properties, CString phonebook) {
  // Here ERROR_ALREADY_EXISTS is the good answer: the name is taken, so there is an entry to read.
  if (RasValidateEntryNameA(phonebookArgument(phonebook), entry) != ERROR_ALREADY_EXISTS) return kEntryNotFound;
  properties->dwSize = sizeof(RASENTRYA);
  // Only the NT family's sizes are served: the size asked is the structure's.
  DWORD size = sizeof(RASENTRYA);
  // Both calls share size, so the second starts from what the first left there; only the second
  // result is returned.
  RasGetEntryPropertiesA(phonebookArgument(phonebook), entry, properties, &size, nullptr, nullptr);
  return RasGetEntryPropertiesA(phonebookArgument(phonebook), entry, properties, &size, nullptr, nullptr);
}

DWORD CRasConnection::SetEntryOptions(CString entry, DWORD mask, int set, CString phonebook) {
  RASENTRYA properties{};
  const DWORD read = GetEntryProperties(entry, &properties, phonebook);
  // The entry is read whole, changed in one field and written back, so its other properties
  // survive. Options 0x18 with mask 0x08 become 0x10 when cleared and stay 0x18 when set.
  if (read != 0) return read;
  if (set) {
    properties.dwfOptions |= mask;
  } else {
    properties.dwfOptions &= ~mask;
  }
  return RasSetEntryPropertiesA(phonebookArgument(phonebook), entry, &properties, sizeof(RASENTRYA), nullptr, 0);
}

DWORD CRasConnection::Dial(CString entry, RASDIALFUNC1 notifier, CString phoneNumber, CString userName,
                           CString password, CString domain, CString phonebook) {
  // RasDialA requires a null handle on entry, and a stale one would also mislead HangUp if the
  // dial were refused.
  handle = nullptr;
  RASDIALPARAMSA params{};
  params.dwSize = sizeof(RASDIALPARAMSA);
  copyField(params.szEntryName, entry);
  copyField(params.szPhoneNumber, phoneNumber);
  copyField(params.szUserName, userName);
  copyField(params.szPassword, password);
  copyField(params.szDomain, domain);
  WipeText(password);
  // The 1 tells the service that the notifier has the RASDIALFUNC1 signature. Passing a notifier
  // makes the call asynchronous.
  const DWORD result = RasDialA(nullptr, phonebookArgument(phonebook), &params, 1,
                                reinterpret_cast<LPVOID>(notifier), &handle);
  // The result is held in a variable so that this wipe runs whether the dial was accepted or
  // refused.
  WipeBytes(params.szPassword, sizeof params.szPassword);
  return result;
}

int CRasConnection::GetStatusText(CString& text, int* connected) {
  // A failed read leaves the last state read.
  (void)RasGetConnectStatusA(handle, &status);
  *connected = 0;
  // The constructor zeroes status, so before a first successful read the state is RASCS_OpenPort.
  const ConnectionStateText* row = FindConnectionStateText(status.rasconnstate);
  if (row == nullptr) return 0;
  text = row->text;
  *connected = row->connected ? 1 : 0;
  // A final state need not be a success: RASCS_Disconnected returns 1 with *connected at 0.
  return row->final ? 1 : 0;
}

DWORD CRasConnection::GetErrorText(DWORD error, DWORD extendedError, CString& text) {
  // The fallback goes in first, so it is what remains when the service supplies no text.
  text = "Fail to get error string";
  if (error == 0) return kNoErrorToDescribe;
  char* buffer = text.GetBuffer(static_cast<int>(kErrorTextSize));
  const DWORD result = RasGetErrorStringA(error, buffer, kErrorTextSize);
  // The service wrote straight into the buffer; this lets the string find its new length before
  // anything is appended.
  text.ReleaseBuffer();
  if (extendedError != 0) text.AppendFormat(" Extended Error Code: %d", static_cast<int>(extendedError));
  return result;
}

int CRasConnection::HangUp(CString entry) {
  // While a handle is set the entry name is not looked at. The handle stays set after the hang-up,
  // until the next Dial clears it.
  if (handle) return RasHangUpA(handle) == 0 ? 1 : 0;
  HRASCONN found;
  if (!FindConnection(entry, &found)) return 0;
  return RasHangUpA(found) == 0 ? 1 : 0;
}

int CRasConnection::FindConnection(CString entry, HRASCONN* found) {
  RASCONNA probe{};
  probe.dwSize = sizeof(RASCONNA);
  DWORD size = 0;
  DWORD count = 0;
  // One structure is enough to learn the count; the full list is then fetched into a vector of
  // that length.
  RasEnumConnectionsA(&probe, &size, &count);
  if (count == 0) return 0;
  std::vector<RASCONNA> connections(count);
  connections[0].dwSize = sizeof(RASCONNA);
  size = static_cast<DWORD>(connections.size() * sizeof(RASCONNA));
  if (RasEnumConnectionsA(connections.data(), &size, &count) != 0) return 0;
  bool matched = false;
  // count may have changed in the second call, so the vector's length bounds the loop too. The
  // loop runs on after a match, and without one *found is left unwritten.
  for (DWORD i = 0; i < count && i < connections.size(); ++i) {
    if (sameText(connections[i].szEntryName, entry)) {
      *found = connections[i].hrasconn;
      matched = true;
    }
  }
  return matched ? 1 : 0;
}
