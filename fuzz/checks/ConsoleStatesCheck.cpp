#include "fuzz/checks/FuzzChecks.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync/Deadline.h"
#include "platform/sync/UniqueFd.h"
#include "platform/window/Pump.h"
#include "transport/PacketHeader.h"
#include "update/UpdateMessages.h"
#include "update/UpdatePackets.h"
#include "update/UpdateTransacation.h"

namespace fuzzchecks {

namespace {

using platform::UniqueFd;

// The console host's window: the session's messages, in order.
class HostWindow : public CWnd {
 public:
  HostWindow() { CreateEx(0, AfxRegisterWndClass(0), "", 0, 0, 0, 0, 0, nullptr, nullptr); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  ~HostWindow() override { DestroyWindow(); }

  std::vector<UINT> heard;

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER) heard.push_back(message);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A console session connected to a site played from here. One for the process: each
// connect costs the session's settling wait.
struct PlayedSite {
  HostWindow host;
  CUpdateTransacation console;
  UniqueFd site;

  PlayedSite() {
    const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    console.SetCommWnd(&host);
    if (console.ConnectTo("127.0.0.1", ntohs(address.sin_port)) != 0) return;
    site = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    drain();
    host.heard.clear();
  }

  // Reads and drops what the console sent (its version request, its answers).
  void drain() const {
    std::array<char, 4096> buffer{};
    while (site && ::recv(site.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
  }

  void send(const std::string& bytes) const {
    for (std::size_t sent = 0; sent < bytes.size();) {
      pollfd entry{site.get(), POLLOUT, 0};
      if (::poll(&entry, 1, 10000) != 1) return;
      const ssize_t n = ::send(site.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
};

PlayedSite& playedSite() {
  static auto* site = new PlayedSite;  // lives as long as the process: the session outlives every input
  return *site;
}

// The types a site may send that keep the console in its conversation: every state,
// the acknowledgements, and types no site sends. The version reply (a prompt), the
// transaction's acknowledgement (a transfer), files and setup requests are not sites'
// answers the console reads here; 108 ends each input.
constexpr std::array<std::int32_t, 23> kTypes = {103, 107, 150, 99,  -7,  200, 202, 203, 204, 205, 206, 207,
                                                 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218};

std::string packet(std::int32_t type, const std::string& info, const std::string& data) {
  const auto header = brisvane::encodeHeader(
      {type, static_cast<std::int32_t>(info.size()), static_cast<std::int32_t>(data.size())});
  return std::string(header.begin(), header.end()) + info + data;
}

}  // namespace

std::string checkConsoleStates(std::string_view bytes) {
  PlayedSite& played = playedSite();
  if (!played.site) return "the console could not connect to the played site";

  std::string stream;
  std::vector<UINT> expected;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto selector = static_cast<unsigned char>(bytes[at++]);
    const std::int32_t type = kTypes[selector % kTypes.size()];
    const std::size_t infoLength = at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) % 64 : 0;
    const std::string info(bytes.substr(std::min(at, bytes.size()), infoLength));
    at += info.size();
    const std::string data = (selector & 0x80) != 0 ? std::string(bytes.substr(std::min(at, bytes.size()), 16)) : "";
    at += data.size();
    stream += packet(type, info, data);
    if (type >= brisvane::kStateFirst && type <= brisvane::kStateLast) {
      expected.push_back(static_cast<UINT>(type) + brisvane::kMsgUpdateStateOffset);
    }
  }
  stream += packet(brisvane::kPacketBusy, "", "");
  expected.push_back(brisvane::kMsgSiteBusy);

  played.host.heard.clear();
  played.send(stream);
  const auto finished = [&] {
    played.drain();
    return !played.host.heard.empty() &&
           (played.host.heard.back() == brisvane::kMsgSiteBusy || played.host.heard.back() == brisvane::kMsgPeerClosed);
  };
  platform::pumpMessages(platform::deadlineAfter(10000), {.done = finished});
  if (played.host.heard != expected) {
    std::string text = "the console's host heard";
    for (const UINT message : played.host.heard) text += " " + std::to_string(message);
    text += "; the states sent say";
    for (const UINT message : expected) text += " " + std::to_string(message);
    return text;
  }
  return {};
}

}  // namespace fuzzchecks
