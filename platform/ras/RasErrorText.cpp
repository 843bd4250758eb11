// The service's texts for its error numbers, in our own words.

#include <cstring>

#include "platform/ras/Ras.h"

namespace {

struct ErrorText {
  DWORD code;
  const char* text;
};

constexpr ErrorText kTexts[] = {
    {ERROR_INVALID_HANDLE, "The connection handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for the remote access service."},
    {ERROR_INVALID_PARAMETER, "A value passed to the remote access service is not valid."},
    {ERROR_INVALID_NAME, "The entry name is not valid."},
    {ERROR_ALREADY_EXISTS, "An entry of that name already exists."},
    {ERROR_BUFFER_TOO_SMALL, "The buffer is too small for what was asked."},
    {ERROR_DEVICE_DOES_NOT_EXIST, "The device of the entry is not installed on this computer."},
    {ERROR_BUFFER_INVALID, "The buffer passed to the remote access service is not valid."},
    {ERROR_CANNOT_OPEN_PHONEBOOK, "The phonebook cannot be opened."},
    {ERROR_CANNOT_LOAD_PHONEBOOK, "The phonebook cannot be read."},
    {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "The phonebook has no entry of that name."},
    {ERROR_CANNOT_WRITE_PHONEBOOK, "The phonebook cannot be written."},
    {ERROR_HARDWARE_FAILURE, "The line's hook failed: the connection is not up."},
    {631, "The connection was hung up on this computer."},
    {ERROR_INVALID_SIZE, "The structure's size does not match this version of the remote access service."},
    {ERROR_PORT_NOT_AVAILABLE, "The port is in use or is not set up to dial out."},
    {ERROR_LINE_BUSY, "The line is busy."},
    {ERROR_NO_ANSWER, "The remote computer did not answer."},
    {ERROR_NO_DIALTONE, "There is no dial tone."},
    {ERROR_AUTHENTICATION_FAILURE, "The remote computer refused the user name and password."},
};

}  // namespace

DWORD RasGetErrorStringA(UINT error, LPSTR text, DWORD size) {
  if (text == nullptr) return ERROR_INVALID_PARAMETER;
  for (const auto& entry : kTexts) {
    if (entry.code != error) continue;
    const std::size_t length = std::strlen(entry.text);
    if (length + 1 > size) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(text, entry.text, length + 1);
    return 0;
  }
  return ERROR_INVALID_PARAMETER;
}
