#pragma once

// Modal loops. A dialog runs modally on the thread that created it:
//
//   platform::ModalLoop loop(dialog, owner);  // from now on EndDialog ends the loop
//   ...initialise the dialog (EndDialog may already be called here)...
//   const INT_PTR result = loop.run();        // pumps until EndDialog or the window goes
//   DestroyWindow(dialog);                    // the creator destroys the dialog
//
// run() removes and dispatches every message of the calling thread (all its
// windows, timers and sent messages, not only the dialog's); whenever the queue is
// empty it lets the process's operator act on the dialog (Operator.h), and when the
// operator does not act it blocks in the kernel until the next message. So any
// window procedure of the thread, and the operator's typing and clicking, run
// inside run(). WM_QUIT ends the loop (-1) and is posted again for the thread's
// own loop.

#include <memory>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

struct ModalFrame;

class BRISVANE_API ModalLoop {
 public:
  // On the dialog's thread. A given owner is disabled while the object lives.
  explicit ModalLoop(HWND dialog, HWND owner = nullptr);
  ModalLoop(const ModalLoop&) = delete;
  ModalLoop& operator=(const ModalLoop&) = delete;
  ~ModalLoop();

  // The result given to EndDialog; -1 when the dialog was destroyed or WM_QUIT came
  // first.
  [[nodiscard]] INT_PTR run();

 private:
  std::shared_ptr<ModalFrame> frame_;
  HWND owner_;
  bool ownerWasEnabled_ = false;
};

// The innermost dialog of the calling thread whose modal loop object exists, else null.
[[nodiscard]] BRISVANE_API HWND activeModalDialog();
// Whether the dialog's modal loop has nothing more to wait for: EndDialog was called
// or the window is gone. Any thread.
[[nodiscard]] BRISVANE_API bool modalDialogEnded(HWND dialog);

}  // namespace platform

// Ends the dialog's modal loop with result; the loop returns once the message being
// handled is done. FALSE when the window runs no modal loop. Any thread.
BRISVANE_API BOOL EndDialog(HWND dialog, INT_PTR result);
