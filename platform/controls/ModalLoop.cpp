/*
 * Runs a dialog modally by alternating between pumping the thread's messages and giving the
 * operator a turn, until the dialog is ended or its window is gone. A process-wide map from dialog
 * to frame lets EndDialog reach the loop from any thread, while a per-thread list records how
 * loops are nested.
 */
#include "platform/controls/ModalLoop.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "platform/controls/Operator.h"
#include "platform/window/Pump.h"
#include "platform/window/Window.h"

namespace platform {

// Shared by the loop object and the map; the mutex guards result as well as ended, since both are
// written together by EndDialog.
struct ModalFrame {
  HWND dialog = nullptr;
  bool ended = false;  // guarded by frameMutex()
  INT_PTR result = -1;
};

namespace {

std::mutex& frameMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<HWND, std::shared_ptr<ModalFrame>>& frames() {
  static std::map<HWND, std::shared_ptr<ModalFrame>> all;
  return all;
}

thread_local std::vector<HWND> threadDialogs;

bool frameEnded(const ModalFrame& frame) {
  std::lock_guard lock(frameMutex());
  return frame.ended;
}

}  // namespace

ModalLoop::ModalLoop(HWND dialog, HWND owner) : frame_(std::make_shared<ModalFrame>()), owner_(owner) {
  frame_->dialog = dialog;
  {
    std::lock_guard lock(frameMutex());
    frames()[dialog] = frame_;
  }
  threadDialogs.push_back(dialog);
  if (owner_ != nullptr) {
    // Remembered so that an owner already disabled, perhaps by an outer loop, is not enabled when
    // this one goes.
    ownerWasEnabled_ = IsWindowEnabled(owner_) != FALSE;
    EnableWindow(owner_, FALSE);
  }
}

ModalLoop::~ModalLoop() {
  {
    std::lock_guard lock(frameMutex());
    auto it = frames().find(frame_->dialog);
    // A later loop for the same dialog replaces the map entry, and that newer frame must stay.
    if (it != frames().end() && it->second == frame_) {
      frames().erase(it);
    }
  }
  if (auto it = std::find(threadDialogs.rbegin(), threadDialogs.rend(), frame_->dialog); it != threadDialogs.rend()) {
    // A reverse iterator's base() is one place past its element, hence the next(): in {A, B},
    // finding B erases B and not the end position.
    threadDialogs.erase(std::next(it).base());
  }
  if (owner_ != nullptr && ownerWasEnabled_) {
    EnableWindow(owner_, TRUE);
  }
}

INT_PTR ModalLoop::run() {
  const HWND dialog = frame_->dialog;
  PumpOptions options;
  // The window check ends the loop when the dialog is destroyed without EndDialog.
  options.done = [this, dialog] { return frameEnded(*frame_) || !IsWindow(dialog); };
  options.keepQuit = true;
  for (;;) {
    // Everything that is there now, then the operator's turn.
    const PumpResult pumped = pumpMessages(std::chrono::steady_clock::now(), options);
    if (pumped == PumpResult::Quit) {
      return -1;
    }
    if (pumped == PumpResult::Done) {
      break;
    }
    // The operator may have ended the dialog and still returned false; checking again avoids
    // blocking with nothing left to wait for.
    if (!currentOperator()->actOnDialog(dialog) && !options.done()) {
      WaitMessage();
    }
  }
  std::lock_guard lock(frameMutex());
  // Not ended here means the window went first.
  return frame_->ended ? frame_->result : -1;
}

HWND activeModalDialog() { return threadDialogs.empty() ? nullptr : threadDialogs.back(); }

bool modalDialogEnded(HWND dialog) {
  if (!IsWindow(dialog)) {
    return true;
  }
  std::lock_guard lock(frameMutex());
  auto it = frames().find(dialog);
  // A live window without a frame has no loop to wait for, so it counts as ended.
  return it == frames().end() || it->second->ended;
}

}  // namespace platform

BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    // The lock covers only the frame update and is released before the message is posted.
    std::lock_guard lock(platform::frameMutex());
    auto it = platform::frames().find(dialog);
    if (it == platform::frames().end()) {
      return FALSE;
    }
    it->second->ended = true;
    // A further call before run() reads the result replaces it.
    it->second->result = result;
  }
  // Wakes a loop that waits on another thread.
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}
