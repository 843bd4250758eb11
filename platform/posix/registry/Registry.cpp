/*
 * Implements the registry calls on top of the handle table and the database. A call resolves its
 * handle, checks its arguments, asks the database and copies what it found into the caller's
 * buffers. Opening or creating a key stores the desired rights with the new handle, and the calls
 * that read, set or enumerate test those stored rights. Names are held to their length limits
 * before they reach the database.
 */
#include "platform/registry/Registry.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/registry/KeyTable.h"
#include "platform/posix/registry/RegistryDatabase.h"
#include "platform/text/CodePage.h"

namespace {

using platform::KeyId;
using platform::KeyTable;
using platform::OpenKey;
using platform::RegistryValue;

// The platform's limits on names, which also bound what a caller can make us store.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxValueNameLength = 16383;

// One of these rights is enough to need a writable database.
bool hasWriteRights(REGSAM access) {
  return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE)) != 0;
}

// Every bit of right must have been granted, unlike hasWriteRights, where one bit is enough.
bool allows(const OpenKey& key, REGSAM right) { return (key.access & right) == right; }

// The key names of a path; empty parts (a trailing or doubled backslash) are
// dropped. nullopt for a name longer than the platform allows.
std::optional<std::vector<std::string>> splitKeyPath(LPCSTR path) {
  std::vector<std::string> names;
  // A null path is an empty list, not a failure.
  if (path == nullptr) return names;
  const std::string_view text = path;
  std::string current;
  for (std::size_t pos = 0; pos <= text.size();) {
    // In a double-byte code page the second byte of a character can equal a backslash; only a
    // character of one byte separates names.
    const std::size_t length = pos < text.size() ? platform::charLengthAt(text, pos) : 1;
    if (pos == text.size() || (length == 1 && text[pos] == '\\')) {
      if (current.size() > kMaxKeyNameLength) return std::nullopt;
      if (!current.empty()) names.push_back(std::move(current));
      // A moved-from string has no specified content, so it is emptied before the next name.
      current.clear();
    } else {
      current.append(text.substr(pos, length));
    }
    pos += length;
  }
  return names;
}

// A null name becomes the empty one, which stands for the key's default value. nullopt means the
// name is too long.
std::optional<std::string> valueNameOf(LPCSTR name) {
  if (name == nullptr) return std::string();
  const std::size_t length = std::strlen(name);
  if (length > kMaxValueNameLength) return std::nullopt;
  return std::string(name, length);
}

// Copies data into a caller's buffer the platform's way: with no buffer only the
// size is told; a buffer too small gets nothing and the size needed.
LSTATUS copyData(const std::vector<BYTE>& data, BYTE* buffer, DWORD* size) {
  const auto needed = static_cast<DWORD>(data.size());
  if (buffer != nullptr) {
    // A caller that passes a buffer must pass a size too; both callers check this first. For 10
    // bytes of data and a size of 4, the size becomes 10 and the buffer is left alone.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  }
  if (size != nullptr) *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of *length characters.
LSTATUS copyName(const std::string& name, LPSTR buffer, DWORD* length) {
  // A name of 3 characters needs a length of 4 for its terminator, yet 3 is reported back. When
  // the buffer is too small, the length stays as it was.
  if (name.size() + 1 > *length) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace

// The result is null from the start, so it stays null on each later failure.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto parent = KeyTable::instance().resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const auto names = splitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  // The key is looked up before the write check, so a lookup error is reported ahead of
  // ERROR_ACCESS_DENIED.
  if (const DWORD error = parent->database->openKey(parent->id, *names, id); error != ERROR_SUCCESS) {
    return static_cast<LSTATUS>(error);
  }
  if (hasWriteRights(desired) && !parent->database->writable()) return ERROR_ACCESS_DENIED;
  *result = KeyTable::instance().add({parent->database, id, desired});
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, const LPSECURITY_ATTRIBUTES,
                        HKEY* result, DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const auto parent = KeyTable::instance().resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const auto names = splitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  KeyId id = 0;
  bool created = false;
  // The parent's right to create is passed along instead of being tested here, as it matters only
  // if a key has to be made.
  if (const DWORD error =
          parent->database->createKey(parent->id, *names, allows(*parent, KEY_CREATE_SUB_KEY), id, created);
      error != ERROR_SUCCESS) {
    return static_cast<LSTATUS>(error);
  }
  if (hasWriteRights(desired) && !parent->database->writable()) return ERROR_ACCESS_DENIED;
  // Written only on success, from what createKey reported.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = KeyTable::instance().add({parent->database, id, desired});
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize) {
  const auto open = KeyTable::instance().resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!allows(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // copyData reads the size whenever there is a buffer.
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  const auto name = valueNameOf(valueName);
  if (!name) return ERROR_INVALID_PARAMETER;
  RegistryValue value;
  if (const DWORD error = open->database->queryValue(open->id, *name, value); error != ERROR_SUCCESS) {
    return static_cast<LSTATUS>(error);
  }
  // Set before the copy, so a caller learns the type even when it only asks for the size or its
  // buffer is too small.
  if (type != nullptr) *type = value.type;
  return copyData(value.data, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
  const auto open = KeyTable::instance().resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!allows(*open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Null data with a size of zero is accepted and stores an empty value.
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  const auto name = valueNameOf(valueName);
  if (!name) return ERROR_INVALID_PARAMETER;
  const std::span<const BYTE> bytes = data != nullptr ? std::span<const BYTE>(data, dataSize) : std::span<const BYTE>();
  // The bytes are passed on as given, whatever the type; no terminator is added to strings here.
  return static_cast<LSTATUS>(open->database->setValue(open->id, *name, type, bytes));
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  const auto open = KeyTable::instance().resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  // Deleting a value needs the same right as setting one.
  if (!allows(*open, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const auto name = valueNameOf(valueName);
  if (!name) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(open->database->deleteValue(open->id, *name));
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // Refused here, because splitKeyPath would turn null into an empty list.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  const auto parent = KeyTable::instance().resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const auto names = splitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(parent->database->deleteKey(parent->id, *names));
}

// Unlike RegDeleteKeyA, this accepts a null path and hands deleteTree an empty list.
LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  const auto parent = KeyTable::instance().resolve(key);
  if (!parent) return ERROR_INVALID_HANDLE;
  const auto names = splitKeyPath(subKey);
  if (!names) return ERROR_INVALID_PARAMETER;
  return static_cast<LSTATUS>(parent->database->deleteTree(parent->id, *names));
}

LSTATUS RegCloseKey(HKEY key) {
  // The predefined keys have no entry in the table, so closing them changes nothing and they
  // remain usable.
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  // Closing a handle twice gives ERROR_INVALID_HANDLE the second time, as its number is not given
  // out again.
  return KeyTable::instance().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, DWORD* nameLength, DWORD*, DWORD* type, BYTE* data,
                      DWORD* dataSize) {
  const auto open = KeyTable::instance().resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!allows(*open, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (valueName == nullptr || nameLength == nullptr || (data != nullptr && dataSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  RegistryValue value;
  if (const DWORD error = open->database->enumValue(open->id, index, value); error != ERROR_SUCCESS) {
    return static_cast<LSTATUS>(error);
  }
  // The name goes first: if it does not fit, type and data are not written. The length is both
  // input and output, so a caller must set it again before each call; after a name of 3 characters
  // it holds 3, too small for another name of that length.
  if (const LSTATUS copied = copyName(value.name, valueName, nameLength); copied != ERROR_SUCCESS) return copied;
  if (type != nullptr) *type = value.type;
  return copyData(value.data, data, dataSize);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, DWORD* nameLength, DWORD*, LPSTR keyClass, DWORD* classLength,
                      PFILETIME lastWriteTime) {
  const auto open = KeyTable::instance().resolve(key);
  if (!open) return ERROR_INVALID_HANDLE;
  if (!allows(*open, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  std::string found;
  if (const DWORD error = open->database->enumKey(open->id, index, found); error != ERROR_SUCCESS) {
    return static_cast<LSTATUS>(error);
  }
  if (const LSTATUS copied = copyName(found, name, nameLength); copied != ERROR_SUCCESS) return copied;
  // The class is reported as empty; its terminator is written only when the buffer has room for
  // one character.
  if (keyClass != nullptr && classLength != nullptr && *classLength > 0) *keyClass = '\0';
  if (classLength != nullptr) *classLength = 0;
  // No write time is looked up, so callers get zero.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
