/*
 * Judges a typed folder path and creates the levels it lacks. CheckFolderPath first runs
 * MakeFolderPath in validate-only mode, so no folder is made until the whole path is known to be
 * well formed and the operator has answered Yes. MakeFolderPath cuts the path at its backslashes
 * and passes the names between them to IsValidFolderName. Both walk the text by whole characters,
 * because the second byte of a double-byte character can have the value of a backslash.
 */
#include "dir/FolderPath.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/controls/MessageBox.h"
#include "platform/fs/FileApi.h"
#include "platform/fs/Io.h"
#include "platform/text/CodePage.h"
#include "platform/text/String.h"

namespace {

constexpr int kAcceptable = 0;
constexpr int kInvalid = 1;
constexpr int kCannotCreate = 2;
constexpr std::size_t kDrivePartLength = 3;

constexpr const char* kInvalidText = "The folder:\n\n%s\n\nis invalid. Please reenter.";
constexpr const char* kCannotCreateText = "The folder:\n\n%s\n\ncan not be created. Please double check.";
constexpr const char* kDoesNotExistText = "The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?";

bool isEdgeCharacter(char ch) { return ch == '\t' || ch == ' ' || ch == '.'; }

bool isForbiddenCharacter(char ch) { return std::strchr("\"*/:<>?\\|", ch) != nullptr && ch != '\0'; }

// The floor of 1 keeps the scanning loops moving even if charLengthAt gives 0.
std::size_t characterLength(std::string_view text, std::size_t pos) {
  return std::max<std::size_t>(1, platform::charLengthAt(text, pos));
}

void showFolderMessage(int reason, const char* path) {
  CString message;
  message.Format(reason == kInvalid ? kInvalidText : kCannotCreateText, path);
  AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION, 0);
}

}  // namespace

int IsValidFolderName(const char* name) {
  if (name == nullptr || name[0] == '\0') {
    return 0;
  }
  const std::string_view text(name);
  std::size_t lastStart = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += characterLength(text, pos)) {
    lastStart = pos;
    // A byte inside a double-byte character is never one of the ASCII characters.
    if (characterLength(text, pos) == 1 && isForbiddenCharacter(text[pos])) {
      return 0;
    }
  }
  // In "ab." the last character starts at 2, and 2 + 1 is the size 3, so its dot counts as an
  // edge. With a double-byte character at the end the sum falls short, and its second byte is not
  // tested.
  const bool lastIsSingle = lastStart + 1 == text.size();
  if (isEdgeCharacter(text.front()) || (lastIsSingle && isEdgeCharacter(text.back()))) {
    return 0;
  }
  return 1;
}

int MakeFolderPath(const char* path, int validateOnly) {
  if (path == nullptr) {
    return kInvalid;
  }
  const std::size_t length = ::strnlen(path, MAX_PATH);
  if (length >= static_cast<std::size_t>(MAX_PATH)) {
    return kInvalid;  // it would not fit the buffer
  }
  char buffer[MAX_PATH];
  std::memcpy(buffer, path, length + 1);
  if (length == kDrivePartLength) {
    if (validateOnly) {
      return kAcceptable;
    }
    return _access(buffer, 0) == 0 ? kAcceptable : kCannotCreate;
  }
  if (length < kDrivePartLength) {
    return kInvalid;  // no drive part to take, so nothing to judge past it
  }
  const std::string_view text(buffer, length);
  std::size_t start = kDrivePartLength;
  // Runs one position past the text so that the last name, which no backslash ends, is handled
  // too. For "C:\a\b", length 6, the boundary at 4 yields "a" and the one at 6 yields "b".
  for (std::size_t pos = kDrivePartLength; pos <= length;) {
    const std::size_t step = pos < length ? characterLength(text, pos) : 1;
    const bool boundary = pos == length || (step == 1 && text[pos] == '\\');
    if (boundary && !(pos == length && start == length)) {
      const std::string name(text.substr(start, pos - start));
      if (!IsValidFolderName(name.c_str())) {
        return kInvalid;
      }
      if (!validateOnly) {
        const std::string prefix(text.substr(0, pos));
        CreateDirectoryA(prefix.c_str(), nullptr);  // an existing folder is fine
        // Existence decides here, since CreateDirectoryA also reports failure for a folder that is
        // already there.
        if (_access(prefix.c_str(), 0) != 0) {
          return kCannotCreate;
        }
      }
      start = pos + 1;
    }
    pos += step;
  }
  // For "C:\a\" the boundary at 4 moves start to 5, which is the length, so no name follows.
  return start == length ? kInvalid : kAcceptable;  // a path that ends in a backslash
}

int CheckFolderPath(const char* path) {
  const char* shown = path != nullptr ? path : "";
  int reason = MakeFolderPath(path, 1);
  if (reason != kAcceptable) {
    showFolderMessage(reason, shown);
    return reason;
  }
  if (_access(path, 0) == 0) {
    return kAcceptable;
  }
  CString question;
  question.Format(kDoesNotExistText, shown);
  if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION, 0) != IDYES) {
    return -1;
  }
  reason = MakeFolderPath(path, 0);
  if (reason != kAcceptable) {
    showFolderMessage(reason, shown);
  }
  return reason;
}
