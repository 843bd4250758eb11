#pragma once

// The operator: whoever answers the process's message boxes and acts on its modal
// dialogs. The host chooses one with setOperator (the library never does): the
// scripted operator for tests (ScriptedOperator.h), the terminal operator for the
// command line (TerminalOperator.h); without one, the default operator answers for
// a process nobody attends (DefaultOperator.h).

#include <memory>
#include <string>

#include "platform/Api.h"
#include "platform/WinTypes.h"

namespace platform {

// A message box as it is shown: texts in the ANSI code page, the MB_ style.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT style = 0;
};

class BRISVANE_API Operator {
 public:
  Operator() = default;
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;
  virtual ~Operator() = default;

  // Called by MessageBoxA on the thread that shows the box; returns the button
  // pressed (IDOK...IDNO). An answer that the box has no button for is taken as the
  // box's cautious answer (MessageBox.h). May pump the thread's messages while it
  // waits.
  virtual int answerBox(const MessageBoxRequest& box) = 0;

  // Called by a modal loop on the dialog's thread whenever the thread's queue is
  // empty: the operator acts on the dialog (types into a control, selects an item,
  // presses a button) or waits for the person to, pumping messages meanwhile, and
  // returns whether it acted. Returning false makes the loop wait for the next
  // message before asking again.
  virtual bool actOnDialog(HWND dialog) = 0;
};

// Any thread; null puts the default operator back.
BRISVANE_API void setOperator(std::shared_ptr<Operator> person);
// The operator now in charge (the default one when none is set). Any thread.
[[nodiscard]] BRISVANE_API std::shared_ptr<Operator> currentOperator();

}  // namespace platform
