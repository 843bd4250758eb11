#pragma once

// A process's message endpoint: a Unix sequenced-packet socket in the windows
// folder. Each connection carries one request, and for a send one reply; packets
// keep their bounds, so a request is read whole or refused.
//
// Only plain values cross: a message whose parameters are pointers into the
// sender's memory means nothing in the receiver, so such messages are not carried
// (see carriesAcrossProcesses).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WinTypes.h"
#include "platform/sync/UniqueFd.h"
#include "platform/window/shared/ProcessIdentity.h"

namespace platform {

struct EndpointRequest {
  enum Kind : std::uint32_t { kSend = 1, kPost = 2 };
  static constexpr std::uint32_t kMagic = 0x42574d31;  // "BWM1"

  std::uint32_t magic = kMagic;
  std::uint32_t kind = kSend;
  std::uint64_t window = 0;  // the handle value in the receiving process
  std::uint32_t message = 0;
  std::uint32_t reserved = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
};

struct EndpointReply {
  std::uint32_t magic = EndpointRequest::kMagic;
  std::uint32_t reserved = 0;
  std::int64_t result = 0;
};

// Messages that hold only values: WM_NULL, WM_CLOSE and the application's own
// numbers from WM_USER on. The system's other messages pass pointers.
[[nodiscard]] bool carriesAcrossProcesses(UINT message);

// A listening socket bound to folder/name (non-blocking, close-on-exec); a file left
// there by an earlier process of the same name is replaced. Invalid on failure.
[[nodiscard]] UniqueFd listenAt(const std::string& folder, const std::string& name);
// A connection to folder/name; invalid when nobody listens there.
[[nodiscard]] UniqueFd connectTo(const std::string& folder, const std::string& name, bool nonBlocking);

// Endpoint files are "<pid>.<start time>.<n>.sock": the owner's identity is in the
// name, so an endpoint left by a process that has gone is known for what it is even
// after its id has been given to another process.
[[nodiscard]] std::string endpointName(const ProcessIdentity& owner, unsigned number);
// The owner named by an endpoint file name; none for another name.
[[nodiscard]] std::optional<ProcessIdentity> endpointOwner(std::string_view name);

// The user id of the process at the other end of a connection; -1 when unknown.
[[nodiscard]] long peerUserId(int fd);

}  // namespace platform
