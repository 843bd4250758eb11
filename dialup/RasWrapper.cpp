/*
 * Runs a modem connection from finding the modem to hanging up. Connect gathers the modem name,
 * credentials and phonebook entry, then hands over to DialUpNetwork, which starts the dial and
 * polls until it ends. The polling loop is steered by the state read from the connection record,
 * the first error left by DialNotifier and the cancelRequested flag set by DisConnect. It also
 * pumps messages, so members can change under it between two steps.
 */
#include "dialup/RasWrapper.h"

#include <vector>

#include "dialup/DialError.h"
#include "dialup/RasConnection.h"
#include "dialup/SecretText.h"
#include "platform/controls/MessageBox.h"
#include "platform/sync/Deadline.h"
#include "platform/window/Pump.h"
#include "platform/window/Window.h"

namespace {

constexpr const char* kEntryName = "Tarn Network";
constexpr const char* kEntryDeviceType = "modem";
constexpr DWORD kEntryOptions = RASEO_IpHeaderCompression | RASEO_RemoteDefaultGateway | RASEO_SwCompression |
                                RASEO_RequireEncryptedPw | RASEO_RequireMsEncryptedPw | RASEO_UseLogonCredentials;
// Adding or dropping a flag by accident stops the build here.
static_assert(kEntryOptions == 0x4E18);
constexpr DWORD kPassMs = 100;

// The pause of a pass: messages sent from other threads are answered at once, the
// thread's own queue waits for the next pass's CtrlYield.
void pauseOnePass() {
  platform::QueueWaitOptions options;
  options.dispatch = platform::Dispatch::SentOnly;
  (void)platform::waitOnQueue(platform::deadlineAfter(kPassMs), options);
}

void showDialError(const CString& text) { AfxMessageBox("Error: " + text, MB_OK, 0); }

}  // namespace

CRasWrapper::CRasWrapper() : connection(std::make_unique<CRasConnection>()) {}

// The record is copied rather than shared, but the handle value inside it is the same, so a
// hang-up through either object ends the same line.
CRasWrapper::CRasWrapper(const CRasWrapper& other)
    : connection(std::make_unique<CRasConnection>(*other.connection)),
      statusText(other.statusText),
      modemName(other.modemName),
      cancelRequested(other.cancelRequested),
      phoneNumber(other.phoneNumber),
      userName(other.userName),
      password(other.password) {}

CRasWrapper& CRasWrapper::operator=(const CRasWrapper& other) {
  // Without this test, assigning an object to itself would wipe the password before copying it.
  if (this != &other) {
    *connection = *other.connection;
    statusText = other.statusText;
    modemName = other.modemName;
    cancelRequested = other.cancelRequested;
    phoneNumber = other.phoneNumber;
    userName = other.userName;
    // Wiped first, since the assignment may release the old buffer with the text still in it.
    WipeText(password);
    password = other.password;
  }
  return *this;
}

CRasWrapper::~CRasWrapper() { WipeText(password); }

int CRasWrapper::GetModemName() {
  const int count = connection->CountModems();
  if (count == 0) {
    statusText = "There is no modem installed in your computer!";
    return 0;
  }
  if (count < 0) {
    statusText = "Fail to get modem count!";
    return 0;
  }
  // count is at least 1 here, which is what makes names.front() valid below.
  std::vector<CString> names(static_cast<std::size_t>(count));
  if (!connection->GetModemNames(names)) {
    statusText = "Fail to get Modem name!";
    return 0;
  }
  modemName = names.front();
  statusText = "Success to get Modem name!";
  return 1;
}

int CRasWrapper::CreateDialUpEntry() {
  const DWORD created =
      connection->CreateEntry(kEntryName, kEntryDeviceType, modemName, RASNP_Ip, RASFP_Ppp, phoneNumber, "");
  // Returning here keeps the options of an existing entry. Any other failure falls through: with
  // no entry to read, SetEntryOptions fails as well, so one message covers both.
  if (created == ERROR_ALREADY_EXISTS) return 1;
  if (connection->SetEntryOptions(kEntryName, kEntryOptions, 1, "") != 0) {
    statusText = "Fail to Set Tarn Network Entry!";
    return 0;
  }
  return 1;
}

CString CRasWrapper::GetCurrentModemName() {
  RASENTRYA entry{};
  if (connection->GetEntryProperties(kEntryName, &entry, "") != 0) return CString();
  return CString(entry.szDeviceName);
}

int CRasWrapper::Connect(CString number, CString user, CString secret) {
  // DialUpNetwork does not clear this flag itself; it relies on it being false when it starts.
  cancelRequested = false;
  (void)GetModemName();
  phoneNumber = number;
  userName = user;
  WipeText(password);
  password = secret;
  WipeText(secret);
  if (!CreateDialUpEntry()) return 0;
  HRASCONN active;
  if (connection->FindConnection(kEntryName, &active)) {
    (void)connection->HangUp(kEntryName);
    return 0;
  }
  // Drops the connection of a handle left from an earlier dial.
  (void)connection->HangUp(kEntryName);
  return DialUpNetwork();
}

int CRasWrapper::DialUpNetwork() {
  // Must come before Dial: an old error would end the new dial at its first pass, and a reset
  // after Dial could erase an error already reported.
  ResetDialError();
  const DWORD refused = connection->Dial(kEntryName, &DialNotifier, phoneNumber, userName, password, "", "");
  for (;;) {
    CtrlYield();
    // Tested right after CtrlYield, because the message just handled may have called DisConnect.
    if (cancelRequested) return 0;
    int connected = 0;
    const int final = connection->GetStatusText(statusText, &connected);
    pauseOnePass();
    // A dial the service refused at once has no notification to come and no
    // connection to hang up; the state read belongs to no dial of this call.
    if (refused != 0) {
      connection->GetErrorText(refused, 0, statusText);
      showDialError(statusText);
      return 0;
    }
    // Looked at before final is acted on, so a dial that ends in RASCS_Disconnected because of an
    // error is shown with its reason. An error that arrives during the pause also outranks the
    // state read before it.
    const DialErrorPair error = CurrentDialError();
    if (error.error != 0) {
      connection->GetErrorText(error.error, error.extended, statusText);
      showDialError(statusText);
      (void)connection->HangUp(kEntryName);
      return 0;
    }
    if (final) return connected ? 1 : 0;
  }
}

void CRasWrapper::DisConnect() {
  // The flag ends the waiting loop even if the service rejects the hang-up, whose result is
  // dropped.
  cancelRequested = true;
  (void)connection->HangUp(kEntryName);
}

void CRasWrapper::CtrlYield() {
  MSG message{};
  // The null window takes messages for any window of this thread. With one message per pass of
  // about 100 ms, a full queue empties at roughly ten a second.
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
