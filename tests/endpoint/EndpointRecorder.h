#pragma once

// An observer of a CUpdateManager for its tests: it keeps a copy of every report
// (the packet's blocks as strings) and wakes the test's thread with a posted
// message after each, so that a pumping wait on this thread looks again. The test's
// thread is the endpoint's own thread and must pump for its notifications anyway.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "endpoint/EndpointObserver.h"
#include "platform/window/Window.h"
#include "tests/support/RecordingWindow.h"

namespace testsupport {

struct RecordedEvent {
  brisvane::EndpointEvent::Kind kind;
  long code = 0;
  int type = 0;  // of the packet read, or of the header a refused packet had
  std::string info;
  std::string data;
  std::string peer;
  int port = 0;
};

class EndpointRecorder : public brisvane::EndpointObserver {
 public:
  using Kind = brisvane::EndpointEvent::Kind;

  void onEndpointEvent(const brisvane::EndpointEvent& event) override {
    RecordedEvent copy{event.kind, event.code};
    if (event.packet != nullptr) {
      const Network_Packet& p = *event.packet;
      copy.type = p.type;
      // A refused packet's blocks may be partly unread.
      if (event.kind == Kind::PacketRead && p.info != nullptr) {
        copy.info.assign(p.info, static_cast<std::size_t>(p.infoLength));
      }
      if (event.kind == Kind::PacketRead && p.data != nullptr) {
        copy.data.assign(p.data, static_cast<std::size_t>(p.dataLength));
      }
    }
    copy.peer = static_cast<const char*>(event.peer);
    copy.port = event.port;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(copy));
    }
    PostMessageA(wake_.GetSafeHwnd(), kWake, 0, 0);
  }

  [[nodiscard]] std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  [[nodiscard]] std::vector<Kind> kinds() const {
    std::vector<Kind> kinds;
    for (const auto& e : events()) kinds.push_back(e.kind);
    return kinds;
  }
  [[nodiscard]] std::size_t count(Kind kind) const {
    std::size_t n = 0;
    for (const auto& e : events()) n += e.kind == kind ? 1 : 0;
    return n;
  }
  // Pumps this thread's messages until `n` reports of the kind have come (10 s at
  // most); the last of them.
  RecordedEvent waitFor(Kind kind, std::size_t n = 1) {
    EXPECT_TRUE(pumpUntil([&] { return count(kind) >= n; })) << "report " << static_cast<int>(kind);
    std::size_t seen = 0;
    for (const auto& e : events()) {
      if (e.kind == kind && ++seen == n) return e;
    }
    return {kind, -1};
  }

 private:
  static constexpr UINT kWake = WM_USER + 950;

  RecordingWindow wake_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace testsupport
