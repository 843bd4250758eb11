// The session's registry helpers, for the site's settings.

#include "update/UpdateTransacation.h"

#include "platform/registry/RegistryText.h"

CString CUpdateTransacation::GetRegValueString(HKEY root, CString subKey, CString valueName) {
  // Whatever cannot be read reads as empty.
  return CString(platform::readRegistryText(root, subKey, valueName).text.value_or(""));
}

void CUpdateTransacation::SetRegValueString(HKEY root, CString subKey, CString valueName, CString value) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    DWORD disposition = 0;
    if (RegCreateKeyExA(root, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) != ERROR_SUCCESS) {
      return;
    }
  }
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(static_cast<const char*>(value)),
                 static_cast<DWORD>(value.GetLength() + 1));
  RegCloseKey(key);
}
