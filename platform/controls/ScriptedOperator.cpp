/*
 * Plays a prepared script in place of a person: the static functions build steps that pair a
 * readable description with an action, answer and act queue the script, and the two overrides each
 * take one entry per call from the front. Boxes and dialogs draw on separate queues, so the order
 * between the two is not checked. What does not go to plan lands in the failure list, and the
 * script carries on.
 */
#include "platform/controls/ScriptedOperator.h"

#include <optional>
#include <utility>

#include "platform/controls/ControlInput.h"
#include "platform/controls/MessageBox.h"

namespace platform {

ScriptedOperator::DialogStep ScriptedOperator::type(int editId, std::string text) {
  // Built before the text is moved into the lambda, because a moved-from string has no dependable
  // content to describe.
  std::string description = "type \"" + text + "\" into " + std::to_string(editId);
  return {std::move(description), [editId, text = std::move(text)](HWND dialog) { return typeText(dialog, editId, text); }};
}

ScriptedOperator::DialogStep ScriptedOperator::typeCharacters(int editId, std::string text) {
  std::string description = "type the characters \"" + text + "\" into " + std::to_string(editId);
  // The qualified call picks the free function; the plain name would find this member, which takes
  // other arguments.
  return {std::move(description),
          [editId, text = std::move(text)](HWND dialog) { return platform::typeCharacters(dialog, editId, text); }};
}

ScriptedOperator::DialogStep ScriptedOperator::press(int buttonId) {
  return {"press " + std::to_string(buttonId), [buttonId](HWND dialog) { return pressButton(dialog, buttonId); }};
}

ScriptedOperator::DialogStep ScriptedOperator::select(int treeId, std::string path) {
  std::string description = "select \"" + path + "\" in " + std::to_string(treeId);
  return {std::move(description),
          [treeId, path = std::move(path)](HWND dialog) { return selectTreeItem(dialog, treeId, path); }};
}

ScriptedOperator::DialogStep ScriptedOperator::inspect(std::string description, std::function<void(HWND)> look) {
  return {std::move(description), [look = std::move(look)](HWND dialog) {
            look(dialog);
            return true;
          }};
}

void ScriptedOperator::answer(int result) {
  std::lock_guard lock(mutex_);
  answers_.push_back(result);
}

void ScriptedOperator::act(DialogStep step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

std::vector<ShownBox> ScriptedOperator::boxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}

std::vector<std::string> ScriptedOperator::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

std::size_t ScriptedOperator::answersLeft() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

std::size_t ScriptedOperator::stepsLeft() const {
  std::lock_guard lock(mutex_);
  return steps_.size();
}

void ScriptedOperator::fail(std::string what) {
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(what));
}

int ScriptedOperator::answerBox(const MessageBoxRequest& box) {
  // Taken out under a short lock of its own, because fail locks the same non-recursive mutex and
  // would deadlock inside it.
  std::optional<int> scripted;
  {
    std::lock_guard lock(mutex_);
    if (!answers_.empty()) {
      scripted = answers_.front();
      answers_.pop_front();
    }
  }
  // Stays the answer unless the script supplies one that fits. An unfit answer has already left
  // the queue and is not offered to the next box.
  int answer = declinedAnswer(box.style);
  if (!scripted) {
    fail("unexpected box: \"" + box.text + "\"");
  } else if (!boxHasAnswer(box.style, *scripted)) {
    fail("answer " + std::to_string(*scripted) + " fits no button of \"" + box.text + "\"");
  } else {
    answer = *scripted;
  }
  std::lock_guard lock(mutex_);
  boxes_.push_back(ShownBox{box.owner, box.text, box.caption, box.style, answer});
  return answer;
}

bool ScriptedOperator::actOnDialog(HWND dialog) {
  // Moved out so that the step runs unlocked: pressing a button may show a box, and answerBox
  // needs the mutex.
  std::optional<DialogStep> step;
  {
    std::lock_guard lock(mutex_);
    if (!steps_.empty()) {
      step = std::move(steps_.front());
      steps_.pop_front();
    }
  }
  if (!step) {
    fail("dialog \"" + windowText(dialog) + "\" with no step left: cancelled");
    cancelDialog(dialog);
    return true;
  }
  // A failed step is used up too, so the next call goes on with the following step instead of
  // repeating this one.
  if (!step->act(dialog)) {
    fail("could not " + step->description + " on \"" + windowText(dialog) + "\"");
  }
  return true;
}

}  // namespace platform
