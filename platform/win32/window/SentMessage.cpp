#include "platform/window/SentMessageWait.h"

#include "platform/window/Window.h"

namespace platform {

SendEnd sendMessageUntil(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline,
                         LRESULT* result) {
  *result = 0;
  DWORD_PTR answer = 0;
  // SMTO_NORMAL: what other threads send to this one meanwhile is answered.
  if (SendMessageTimeoutA(hwnd, message, wParam, lParam, SMTO_NORMAL, millisecondsUntil(deadline), &answer) != 0) {
    *result = static_cast<LRESULT>(answer);
    return SendEnd::Answered;
  }
  return GetLastError() == ERROR_TIMEOUT ? SendEnd::TimedOut : SendEnd::Unanswered;
}

}  // namespace platform
