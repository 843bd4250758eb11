/*
 * Answers without waiting: a box gets its declined answer, a dialog is cancelled, and each leaves
 * one line on the output descriptor.
 */
#include "platform/controls/DefaultOperator.h"

#include <string>

#include "platform/controls/ControlInput.h"
#include "platform/controls/MessageBox.h"
#include "platform/controls/OperatorText.h"

namespace platform {

DefaultOperator::DefaultOperator(int outputFd) : outputFd_(outputFd) {}

int DefaultOperator::answerBox(const MessageBoxRequest& box) {
  const int answer = declinedAnswer(box.style);
  writeAll(outputFd_, toTerminalText(box.caption + ": " + box.text) + " [" + answerName(answer) + "]\n");
  return answer;
}

bool DefaultOperator::actOnDialog(HWND dialog) {
  // The title is read before cancelling, while the dialog still has its window.
  writeAll(outputFd_, toTerminalText(windowText(dialog)) + ": nobody to answer [Cancel]\n");
  cancelDialog(dialog);
  // Reports that it acted, so the modal loop pumps again instead of blocking.
  return true;
}

}  // namespace platform
