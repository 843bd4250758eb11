/*
 * Runs dialog windows by offering each message to the behaviour attached to the window and giving
 * what it declines to the default dialog handling. The behaviour travels from createDialogWindow
 * to the window through a thread-local slot, because the first messages arrive before
 * CreateWindowExA returns.
 */
#include "platform/controls/Dialog.h"

#include <utility>

#include "platform/controls/Button.h"
#include "platform/controls/ControlClasses.h"
#include "platform/controls/ControlState.h"
#include "platform/controls/ModalLoop.h"

namespace platform {

namespace {

struct DialogState {
  std::shared_ptr<DialogBehaviour> behaviour;
};

// The behaviour of the dialog being created on this thread, taken by its first message.
thread_local std::shared_ptr<DialogBehaviour> creatingBehaviour;

void sendCancel(HWND hwnd) {
  // Sent to the dialog rather than calling EndDialog, so the behaviour sees the close box and
  // Escape as a Cancel click and can handle it itself.
  SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
}

LRESULT defaultDialogProcessing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(hwnd, IDCANCEL);
      }
      return 0;
    case WM_CLOSE:
      sendCancel(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        sendCancel(hwnd);
      }
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

HWND createDialogWindow(const char* caption, const RECT& rect, std::shared_ptr<DialogBehaviour> behaviour) {
  registerControlClasses();
  creatingBehaviour = std::move(behaviour);
  HWND hwnd = CreateWindowExA(0, WC_DIALOGA, caption, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, rect.left,
                              rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr,
                              nullptr);
  // If creation failed before WM_NCCREATE, the slot is still full; a later dialog window on this
  // thread would otherwise take this behaviour.
  creatingBehaviour.reset();
  return hwnd;
}

LRESULT dialogProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto state = controlStateOf<DialogState>(hwnd);
  if (!state) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCCREATE && creatingBehaviour) {
    // Emptying the slot before the behaviour runs keeps a dialog window created inside its handler
    // from taking the same behaviour.
    state->behaviour = std::exchange(creatingBehaviour, nullptr);
  }
  // Held for the call: the behaviour may destroy its own window.
  const auto behaviour = state->behaviour;
  LRESULT result = 0;
  const bool handled = behaviour && behaviour->handle(hwnd, message, wParam, lParam, &result);
  // The window's reference is dropped at its last message, after the behaviour has seen it; the
  // local copy keeps the object alive until this call returns.
  if (message == WM_NCDESTROY) {
    state->behaviour.reset();
  }
  // A message the behaviour handled gets no default processing at all, so a handled Cancel click
  // ends the dialog only if the behaviour calls EndDialog.
  return handled ? result : defaultDialogProcessing(hwnd, message, wParam, lParam);
}

}  // namespace platform
