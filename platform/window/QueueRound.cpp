#include "platform/window/QueueRound.h"

#include "platform/window/Window.h"

namespace platform {

std::optional<QueueWaitEnd> handleQueueRound(const QueueWaitOptions& options) {
  const auto satisfied = [&] { return options.done && options.done(); };
  const bool answered = answerSentMessages();
  if (satisfied()) {
    return QueueWaitEnd{QueueWaitEnd::Kind::Done};
  }
  switch (options.dispatch) {
    case Dispatch::SentOnly:
      return std::nullopt;
    case Dispatch::Report:
      if (answered || queueHasInput()) {
        return QueueWaitEnd{QueueWaitEnd::Kind::Input};
      }
      return std::nullopt;
    case Dispatch::All:
      break;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT && options.keepQuit) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return QueueWaitEnd{QueueWaitEnd::Kind::Quit};
    }
    if (!(options.intercept && options.intercept(msg))) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (satisfied()) {
      return QueueWaitEnd{QueueWaitEnd::Kind::Done};
    }
  }
  // PeekMessageA answers sent messages too; the last one may have satisfied the caller.
  if (satisfied()) {
    return QueueWaitEnd{QueueWaitEnd::Kind::Done};
  }
  return std::nullopt;
}

}  // namespace platform
