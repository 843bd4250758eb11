#pragma once

// Acting on a dialog's controls as a person at the screen would, for operators.
// Each call finds the control by id among the dialog's children and returns false,
// doing nothing, when it is missing, hidden or disabled. On the dialog's thread; the
// dialog's handlers (and whatever they call, message boxes included) run inside.

#include <string>
#include <string_view>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

// Replaces the edit box's text, as selecting all of it and typing: one EN_CHANGE.
BRISVANE_API bool typeText(HWND dialog, int editId, std::string_view text);
// Types each byte at the end of the edit box's text: one EN_CHANGE per byte.
BRISVANE_API bool typeCharacters(HWND dialog, int editId, std::string_view text);
BRISVANE_API bool pressButton(HWND dialog, int buttonId);
// Selects the tree item that a path of item texts names (findTreeItemByPath).
BRISVANE_API bool selectTreeItem(HWND dialog, int treeId, std::string_view path);

// Presses Cancel; a dialog that is still running after that is ended with IDCANCEL,
// so an operator that gives up never leaves a modal loop waiting.
BRISVANE_API void cancelDialog(HWND dialog);

// The first visible, enabled child of that class (case aside), else null.
[[nodiscard]] BRISVANE_API HWND findControlOfClass(HWND dialog, const char* className);
[[nodiscard]] BRISVANE_API std::string windowText(HWND hwnd);

}  // namespace platform
