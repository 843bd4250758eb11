#pragma once

// The operator of a process that nobody attends: an OK box is answered OK, a
// question No, any other box Cancel (MessageBox.h, declinedAnswer); every box is
// written with its answer to the output (standard error unless another descriptor
// is given, not owned). A dialog is written out and cancelled.

#include <unistd.h>

#include "platform/Api.h"
#include "platform/controls/Operator.h"

namespace platform {

class BRISVANE_API DefaultOperator : public Operator {
 public:
  explicit DefaultOperator(int outputFd = STDERR_FILENO);

  // Any thread; never waits.
  int answerBox(const MessageBoxRequest& box) override;
  // Presses Cancel (cancelDialog).
  bool actOnDialog(HWND dialog) override;

 private:
  int outputFd_;
};

}  // namespace platform
