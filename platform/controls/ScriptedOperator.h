#pragma once

// The operator of tests: it answers boxes from a queue of answers and acts on
// dialogs from a queue of steps, and records what it was shown. It never waits and
// never hangs: a box with no answer left gets the declined answer, a dialog with no
// step left is cancelled, and each of these, like an answer the box has no button
// for or a step that cannot be done, is recorded as a failure for the test to see.
//
// Any thread may show boxes; the queues and records are guarded. Steps run on the
// dialog's thread, with nothing locked, so the boxes they lead to are answered too.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Api.h"
#include "platform/controls/Operator.h"

namespace platform {

struct ShownBox {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT style = 0;
  int answer = 0;  // the answer given
};

class BRISVANE_API ScriptedOperator : public Operator {
 public:
  // One thing to do on a dialog; act returns false when it could not be done.
  struct DialogStep {
    std::string description;
    std::function<bool(HWND dialog)> act;
  };
  [[nodiscard]] static DialogStep type(int editId, std::string text);
  [[nodiscard]] static DialogStep typeCharacters(int editId, std::string text);
  [[nodiscard]] static DialogStep press(int buttonId);
  [[nodiscard]] static DialogStep select(int treeId, std::string path);
  // Looks at the dialog between two steps (the test's own checks).
  [[nodiscard]] static DialogStep inspect(std::string description, std::function<void(HWND dialog)> look);

  void answer(int result);
  void act(DialogStep step);

  [[nodiscard]] std::vector<ShownBox> boxes() const;
  [[nodiscard]] std::vector<std::string> failures() const;
  [[nodiscard]] std::size_t answersLeft() const;
  [[nodiscard]] std::size_t stepsLeft() const;

  int answerBox(const MessageBoxRequest& box) override;
  bool actOnDialog(HWND dialog) override;

 private:
  void fail(std::string what);

  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::deque<DialogStep> steps_;
  std::vector<ShownBox> boxes_;
  std::vector<std::string> failures_;
};

}  // namespace platform
