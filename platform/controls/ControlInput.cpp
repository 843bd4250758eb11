/*
 * Drives a dialog's controls by sending them the messages that their window procedures handle, so
 * the parent's notifications run before each call returns. The acting functions first look the
 * control up by id and give up unless it is visible and enabled. Cancelling goes through the
 * button first and ends the modal loop directly only if that was not enough.
 */
#include "platform/controls/ControlInput.h"

#include <strings.h>

#include <climits>

#include "platform/controls/Button.h"
#include "platform/controls/Edit.h"
#include "platform/controls/ModalLoop.h"
#include "platform/controls/TreeView.h"
#include "platform/window/Window.h"

namespace platform {

namespace {

HWND usableControl(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr || !IsWindowVisible(control) || !IsWindowEnabled(control)) {
    return nullptr;
  }
  return control;
}

}  // namespace

bool typeText(HWND dialog, int editId, std::string_view text) {
  HWND edit = usableControl(dialog, editId);
  if (edit == nullptr) {
    return false;
  }
  // A string_view need not end in a NUL, while EM_REPLACESEL reads lParam as a C string.
  const std::string copy(text);
  // The range 0 to -1 selects the whole text, so the next message replaces it.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(copy.c_str()));
  return true;
}

bool typeCharacters(HWND dialog, int editId, std::string_view text) {
  HWND edit = usableControl(dialog, editId);
  if (edit == nullptr) {
    return false;
  }
  // The edit box clamps both positions to the length of its text, which puts the caret at the end.
  SendMessageA(edit, EM_SETSEL, INT_MAX, INT_MAX);
  for (const char ch : text) {
    // Without the unsigned cast a byte such as 0xE9 could be sign-extended beyond 0xFF, and the
    // edit box ignores such values.
    SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(ch), 1);
  }
  return true;
}

bool pressButton(HWND dialog, int buttonId) {
  HWND button = usableControl(dialog, buttonId);
  if (button == nullptr) {
    return false;
  }
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

bool selectTreeItem(HWND dialog, int treeId, std::string_view path) {
  HWND tree = usableControl(dialog, treeId);
  if (tree == nullptr) {
    return false;
  }
  HTREEITEM item = findTreeItemByPath(tree, path);
  return item != nullptr && SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)) != 0;
}

void cancelDialog(HWND dialog) {
  pressButton(dialog, IDCANCEL);
  // The button may be missing or disabled, or its handler may have kept the dialog open; a dialog
  // already ended keeps the result it was given.
  if (!modalDialogEnded(dialog)) {
    EndDialog(dialog, IDCANCEL);
  }
}

HWND findControlOfClass(HWND dialog, const char* className) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[64];
    if (GetClassNameA(child, name, sizeof name) > 0 && ::strcasecmp(name, className) == 0 &&
        IsWindowVisible(child) && IsWindowEnabled(child)) {
      return child;
    }
  }
  return nullptr;
}

std::string windowText(HWND hwnd) {
  const int length = GetWindowTextLengthA(hwnd);
  // Leaves room for the terminating NUL; the resize to the copied count drops it again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
  return text;
}

}  // namespace platform
