#pragma once

// Per-window state of a built-in control, kept in the window's record so that it
// goes with the window.

#include <memory>
#include <mutex>
#include <string>

#include "platform/window/Window.h"
#include "platform/window/WindowTable.h"

namespace platform {

// The state of type State attached to the window, made on first use; null for an
// unknown window. Only the control's own procedure attaches state, so the stored
// pointer always holds a State.
template <typename State>
std::shared_ptr<State> controlStateOf(HWND hwnd) {
  auto record = WindowTable::instance().find(hwnd);
  if (!record) {
    return nullptr;
  }
  std::lock_guard lock(WindowTable::instance().mutex());
  if (!record->controlState) {
    record->controlState = std::make_shared<State>();
  }
  return std::static_pointer_cast<State>(record->controlState);
}

// The window's text as stored, read past any subclass.
inline std::string storedWindowText(HWND hwnd) {
  const auto length = DefWindowProcA(hwnd, WM_GETTEXTLENGTH, 0, 0);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const auto copied = DefWindowProcA(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

}  // namespace platform
