/*
 * Maps a connection state of the remote access service to the text an operator reads and to two
 * flags that steer the dial. The lookup walks a constant table and hands out a pointer into it.
 * CRasConnection::GetStatusText turns the row into a text and a result, and the loop in
 * CRasWrapper::DialUpNetwork ends on that result.
 */
#include "dialup/ConnectionStateText.h"

namespace {

// The flags are final, then connected. Only the last two rows are final, and only RASCS_Connected
// sets both; a row marked final by mistake would make DialUpNetwork return in the middle of a
// dial. The callback and retry states stay false because the dial goes on after them.
constexpr ConnectionStateText kTexts[] = {
    {RASCS_OpenPort, "Opening the port...", false, false},
    {RASCS_PortOpened, "Port has been opened successfully", false, false},
    {RASCS_ConnectDevice, "Connecting to the device...", false, false},
    {RASCS_DeviceConnected, "The device has connected successfully.", false, false},
    {RASCS_AllDevicesConnected, "All devices in the device chain have successfully connected.", false, false},
    {RASCS_Authenticate, "Verifying the user name and password...", false, false},
    {RASCS_AuthNotify, "An authentication event has occurred.", false, false},
    {RASCS_AuthRetry, "Requested another validation attempt with a new user.", false, false},
    {RASCS_AuthCallback, "Server has requested a callback number.", false, false},
    {RASCS_AuthChangePassword, "The client has requested to change the password", false, false},
    {RASCS_AuthProject, "Registering your computer on the network...", false, false},
    {RASCS_AuthLinkSpeed, "The link-speed calculation phase is starting...", false, false},
    {RASCS_AuthAck, "An authentication request is being acknowledged.", false, false},
    {RASCS_ReAuthenticate, "Reauthentication (after callback) is starting. ", false, false},
    {RASCS_Authenticated, "The client has successfully completed authentication.", false, false},
    {RASCS_PrepareForCallback, "The line is about to disconnect for callback.", false, false},
    {RASCS_WaitForModemReset, "Delaying to give the modem time to reset for callback.", false, false},
    {RASCS_WaitForCallback, "Waiting for an incoming call from server.", false, false},
    {RASCS_Projected, "Projection result information is available.", false, false},
    {RASCS_StartAuthentication, "User authentication is being initiated or retried.", false, false},
    {RASCS_CallbackComplete, "Client has been called back and is about to resume authentication.", false, false},
    {RASCS_LogonNetwork, "Logging on to the network...", false, false},
    {RASCS_SubEntryConnected, "Subentry has been connected", false, false},
    {RASCS_SubEntryDisconnected, "Subentry has been disconnected", false, false},
    {RASCS_Interactive, "Terminal state supported by RASPHONE.EXE.", false, false},
    {RASCS_RetryAuthentication, "Retry authentication state supported by RASPHONE.EXE.", false, false},
    {RASCS_CallbackSetByCaller, "Callback state supported by RASPHONE.EXE.", false, false},
    {RASCS_PasswordExpired, "Change password state supported by RASPHONE.EXE.", false, false},
    {RASCS_Connected, "Connect to remote server successfully!\nPlease wait...", true, true},
    {RASCS_Disconnected, "Disconnected", true, false},
};

}  // namespace

// The row returned lives as long as the program, so a caller may keep the pointer and must not
// free it.
const ConnectionStateText* FindConnectionStateText(DWORD state) {
  for (const auto& row : kTexts) {
    if (row.state == state) return &row;
  }
  // GetStatusText answers null with 0, which means not final, so a dial passing through such a
  // state keeps waiting.
  return nullptr;
}
