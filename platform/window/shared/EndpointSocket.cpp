#include "platform/window/shared/EndpointSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "platform/window/Messages.h"

namespace platform {
namespace {

constexpr int kBacklog = 64;

// A socket address for folder/name. A path too long for sun_path is reached through
// an open descriptor of the folder instead (/proc/self/fd/N/name), which the
// address then needs for as long as it is used.
class SocketAddress {
 public:
  SocketAddress(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name;
    if (path.size() >= sizeof address_.sun_path) {
      folder_ = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!folder_) return;
      path = "/proc/self/fd/" + std::to_string(folder_.get()) + "/" + name;
      if (path.size() >= sizeof address_.sun_path) return;
    }
    address_.sun_family = AF_UNIX;
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    path_ = std::move(path);
  }
  [[nodiscard]] bool valid() const { return !path_.empty(); }
  [[nodiscard]] const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
  [[nodiscard]] socklen_t size() const { return sizeof address_; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  sockaddr_un address_{};
  UniqueFd folder_;
  std::string path_;
};

}  // namespace

bool carriesAcrossProcesses(UINT message) {
  return message == WM_NULL || message == WM_CLOSE || message >= WM_USER;
}

UniqueFd listenAt(const std::string& folder, const std::string& name) {
  const SocketAddress address(folder, name);
  if (!address.valid()) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  ::unlink(address.path().c_str());
  if (::bind(fd.get(), address.get(), address.size()) != 0 || ::listen(fd.get(), kBacklog) != 0) return {};
  return fd;
}

UniqueFd connectTo(const std::string& folder, const std::string& name, bool nonBlocking) {
  const SocketAddress address(folder, name);
  if (!address.valid()) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
  if (!fd) return {};
  while (::connect(fd.get(), address.get(), address.size()) != 0) {
    if (errno == EISCONN) break;  // a connect cut short by a signal went through
    if (errno != EINTR) return {};
  }
  return fd;
}

std::string endpointName(const ProcessIdentity& owner, unsigned number) {
  return std::to_string(owner.pid) + "." + std::to_string(owner.startTime) + "." + std::to_string(number) + ".sock";
}

std::optional<ProcessIdentity> endpointOwner(std::string_view name) {
  constexpr std::string_view kSuffix = ".sock";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return std::nullopt;
  const char* at = name.data();
  const char* end = name.data() + name.size() - kSuffix.size();
  ProcessIdentity owner;
  unsigned number = 0;
  auto field = [&](auto& value, bool last) {
    const auto [ptr, error] = std::from_chars(at, end, value);
    if (error != std::errc() || ptr == at || (last ? ptr != end : (ptr == end || *ptr != '.'))) return false;
    at = last ? ptr : ptr + 1;
    return true;
  };
  if (!field(owner.pid, false) || !field(owner.startTime, false) || !field(number, true) || owner.pid <= 0) {
    return std::nullopt;
  }
  return owner;
}

long peerUserId(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

}  // namespace platform
