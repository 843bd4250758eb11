#pragma once

// A window of another process of the same machine, as the window table sees it:
// messages to it travel over the owner's message endpoint.

#include <string>

#include "platform/window/WindowTable.h"
#include "platform/window/shared/Publication.h"

namespace platform {

class RemoteWindowProxy final : public RemoteWindow {
 public:
  RemoteWindowProxy(std::string folder, Publication publication);

  // Blocks the calling thread until the window's own thread has handled the message
  // and its result is back, handling messages sent to the calling thread meanwhile
  // (so two processes that send to each other do not deadlock). Returns 0 when the
  // message cannot be carried (its parameters are pointers), the owner has gone, or
  // the owner ends before answering.
  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) override;
  SendEnd sendUntil(UINT message, WPARAM wParam, LPARAM lParam, Deadline deadline, LRESULT* result) override;
  // Hands the message to the owner's endpoint and returns; never waits for the window.
  bool post(UINT message, WPARAM wParam, LPARAM lParam) override;
  [[nodiscard]] DWORD processId() const override { return static_cast<DWORD>(publication_.owner.pid); }
  [[nodiscard]] DWORD threadId() const override { return publication_.threadId; }
  // While the owner runs and the window is still published.
  [[nodiscard]] bool alive() const override;

  [[nodiscard]] const Publication& publication() const { return publication_; }

 private:
  const std::string folder_;
  const Publication publication_;
};

}  // namespace platform
