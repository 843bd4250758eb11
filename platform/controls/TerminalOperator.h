#pragma once

// The operator of the command line: a person at a terminal. Boxes are written out
// with their caption and text; a box with only OK waits for Enter, a question takes
// y or n (c for Cancel where the box has it; a/r/i for abort, retry, ignore), and
// the end of input gives the declined answer (MessageBox.h). A dialog is shown by
// its caption and texts and asks for one line: the line is typed into the dialog's
// edit box (or, without one, names the item to select in its tree) and OK is
// pressed; an empty line or the end of input presses Cancel. A dialog that stays
// open (its OK refused the answer, after showing why) is asked again.
//
// While it waits for the person, the calling thread's messages keep flowing
// (TerminalReader.h). Texts are converted between the ANSI code page and UTF-8.
// One thread at a time talks to the terminal; a box shown from inside another
// box's wait (same thread) takes the next line.

#include <mutex>
#include <string>

#include "platform/Api.h"
#include "platform/controls/Operator.h"
#include "platform/controls/TerminalReader.h"

namespace platform {

class BRISVANE_API TerminalOperator : public Operator {
 public:
  // Reads the answers from inputFd and writes to outputFd; neither is owned, both
  // must stay open while the operator is in use.
  TerminalOperator(int inputFd, int outputFd);

  int answerBox(const MessageBoxRequest& box) override;
  bool actOnDialog(HWND dialog) override;

 private:
  void write(const std::string& text);

  std::recursive_mutex mutex_;
  int outputFd_;
  TerminalReader reader_;
};

}  // namespace platform
