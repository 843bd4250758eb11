#include "hosts/SiteProbe.h"

#include <cstdint>
#include <cstring>

#include "hosts/StopSignals.h"
#include "module/Brisvane.h"


namespace hosts {

namespace {

// The probe's limit, as a thread timer that breaks off the blocking call under way.
// A thread timer fires on the thread that set it, so its state is that thread's: the
// sites of a fleet's dry run are probed on threads of their own at once.
class ProbeLimit {
 public:
  ProbeLimit(CBlockingSocket& socket, int seconds) {
    active_ = &socket;
    expired_ = false;
    timer_ = SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000u, &ProbeLimit::fire);
  }
  ProbeLimit(const ProbeLimit&) = delete;
  ProbeLimit& operator=(const ProbeLimit&) = delete;
  ~ProbeLimit() {
    KillTimer(nullptr, timer_);
    active_ = nullptr;
  }
  [[nodiscard]] static bool expired() { return expired_; }

 private:
  static void fire(HWND, UINT, UINT_PTR, DWORD) {
    expired_ = true;
    if (active_ != nullptr) {
      active_->CancelBlockingCall();
    }
  }
  static inline thread_local CBlockingSocket* active_ = nullptr;
  static inline thread_local bool expired_ = false;
  UINT_PTR timer_ = 0;
};

enum class ReceiveEnd { Complete, Closed, Failed };

// A packet header as the wire holds it: three little-endian 32-bit numbers.
struct WireHeader {
  std::int32_t type = 0;
  std::int32_t infoLength = 0;
  std::int32_t dataLength = 0;
};
constexpr int kHeaderBytes = 12;

WireHeader decodeWireHeader(const unsigned char* bytes) {
  const auto number = [bytes](int at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     (static_cast<std::uint32_t>(bytes[at + 1]) << 8U) |
                                     (static_cast<std::uint32_t>(bytes[at + 2]) << 16U) |
                                     (static_cast<std::uint32_t>(bytes[at + 3]) << 24U));
  };
  return {number(0), number(4), number(8)};
}

// Receives exactly `count` bytes, counting them into `received`: as receiveExactly,
// so that the caller can tell a close before any byte from one inside the answer.
ReceiveEnd receiveCounted(CBlockingSocket& socket, char* into, std::int32_t count, std::int64_t& received) {
  for (std::int32_t got = 0; got < count;) {
    const int now = socket.Receive(into + got, count - got, 0);
    if (now == SOCKET_ERROR) return ReceiveEnd::Failed;
    if (now == 0) return ReceiveEnd::Closed;
    got += now;
    received += now;
  }
  return ReceiveEnd::Complete;
}

// The site's answer to the version request, read and judged here rather than by
// the transport, which tells none of these apart.
void readAnswer(CBlockingSocket& socket, SiteAnswer& answer) {
  std::int64_t received = 0;
  const auto failed = [&](ReceiveEnd end) {
    const int error = WSAGetLastError();
    if (stopRequestPending()) {
      answer.kind = SiteAnswer::Kind::Interrupted;
    } else if (ProbeLimit::expired()) {
      answer.kind = SiteAnswer::Kind::NoAnswer;
    } else if (received == 0) {
      // A close or a reset: which one a refusing site gives depends on whether the
      // request had come before it closed.
      answer.kind = SiteAnswer::Kind::Refused;
    } else {
      answer.kind = SiteAnswer::Kind::Cut;
      answer.reason = std::string(end == ReceiveEnd::Closed      ? "the site closed the connection"
                                  : error == WSAECONNRESET ? "the site reset the connection (error 10054)"
                                                           : "the connection broke (error " + std::to_string(error) + ")") +
                      " inside its answer, after " + std::to_string(received) + " bytes";
    }
  };
  unsigned char bytes[kHeaderBytes] = {};
  if (const ReceiveEnd end = receiveCounted(socket, reinterpret_cast<char*>(bytes), kHeaderBytes, received);
      end != ReceiveEnd::Complete) {
    failed(end);
    return;
  }
  const WireHeader header = decodeWireHeader(bytes);
  const bool expected = header.type == brisvane::kPacketVersionReply || header.type == brisvane::kPacketBusy;
  // A version reply holds a short property list and nothing else.
  if (!expected || header.infoLength < 0 || header.infoLength > brisvane::kMaxInfoBytes || header.dataLength != 0) {
    answer.kind = SiteAnswer::Kind::NotAPacket;
    answer.reason = "the site answered with what is no answer of the protocol (a header of type " +
                    std::to_string(header.type) + ", info length " + std::to_string(header.infoLength) +
                    ", data length " + std::to_string(header.dataLength) + ")";
    return;
  }
  std::string info(static_cast<std::size_t>(header.infoLength), '\0');
  if (const ReceiveEnd end = receiveCounted(socket, info.data(), header.infoLength, received);
      end != ReceiveEnd::Complete) {
    failed(end);
    return;
  }
  if (header.type == brisvane::kPacketBusy) {
    answer.kind = SiteAnswer::Kind::Busy;
    return;
  }
  const std::string text = info.substr(0, info.find('\0'));
  CParse list;
  list.Decode(text.c_str());
  CString version;
  // A site serving another console answers the version of one it holds to learn
  // whether it pushes the same package: it is busy all the same.
  CString busy;
  if (list.GetProperty(brisvane::kInfoBusy, busy) && busy == "1") {
    answer.kind = SiteAnswer::Kind::Busy;
    return;
  }
  answer.kind = SiteAnswer::Kind::Version;
  answer.version = list.GetProperty("VERSION", version) ? std::string(version.View()) : text;
}

// Whether a connection to the site can still be made (closed again at once): tells
// a site that closes a console it does not serve from one that has stopped.
bool stillListens(const std::string& host, int port) {
  CBlockingSocket socket;
  ProbeLimit limit(socket, 2);
  const bool connected = socket.ConnectTo(host.c_str(), port) == 0;
  socket.Close();
  return connected || ProbeLimit::expired();
}

}  // namespace

std::string connectFailureWords(int error) {
  const char* words = nullptr;
  switch (error) {
    case WSAECONNREFUSED: words = "the connection was refused: nothing listens on that port (is the site running?)"; break;
    case WSAENETUNREACH: words = "no route to the site's network"; break;
    case WSAEHOSTUNREACH: words = "no route to the site"; break;
    case WSAETIMEDOUT: words = "the connection timed out: the site did not answer"; break;
    case WSAHOST_NOT_FOUND: words = "the site's name was not found"; break;
    case WSATRY_AGAIN: words = "the site's name could not be looked up now (try again)"; break;
    case WSANO_DATA: words = "the site's name has no address"; break;
    case WSAEADDRNOTAVAIL: words = "the address is not valid for a site"; break;
    case WSAEINTR: words = "the connection was interrupted"; break;
    default: words = "the system refused the connection"; break;
  }
  return std::string(words) + " (error " + std::to_string(error) + ")";
}

SiteAnswer probeSite(const std::string& host, int port, int seconds) {
  SiteAnswer answer;
  CBlockingSocket socket;
  ProbeLimit limit(socket, seconds);
  if (socket.ConnectTo(host.c_str(), port) != 0) {
    const int error = WSAGetLastError();
    if (stopRequestPending()) {
      answer.kind = SiteAnswer::Kind::Interrupted;
    } else if (ProbeLimit::expired()) {
      answer.kind = SiteAnswer::Kind::Unreachable;
      answer.reason = connectFailureWords(WSAETIMEDOUT);
    } else {
      answer.reason = connectFailureWords(error);
    }
    return answer;
  }
  Network_Packet request{};
  CBlockingSocket::InitPacket(&request);
  CBlockingSocket::SetPacket(&request, brisvane::kPacketVersionRequest, nullptr, 0, nullptr, 0);
  // A refused console may see its request fail already: the answer read tells.
  socket.SendData(&request);
  CBlockingSocket::FreePacketMem(&request);

  readAnswer(socket, answer);
  socket.Close();
  if (answer.kind == SiteAnswer::Kind::Refused && !stillListens(host, port)) {
    answer.kind = SiteAnswer::Kind::Cut;
    answer.reason = "the site closed the connection without answering and no longer listens on its port: it stopped";
  }
  return answer;
}

}  // namespace hosts
