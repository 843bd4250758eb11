#include "hosts/SiteProbe.h"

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

  Network_Packet reply{};
  CBlockingSocket::InitPacket(&reply);
  const long code = socket.FetchToData(&reply);
  if (code != 0) {
    answer.kind = stopRequestPending()    ? SiteAnswer::Kind::Interrupted
                  : ProbeLimit::expired() ? SiteAnswer::Kind::NoAnswer
                                          : SiteAnswer::Kind::Refused;
  } else if (reply.type == brisvane::kPacketBusy) {
    answer.kind = SiteAnswer::Kind::Busy;
  } else if (reply.type == brisvane::kPacketVersionReply) {
    answer.kind = SiteAnswer::Kind::Version;
    const std::string text = reply.info != nullptr && reply.infoLength > 0
                                 ? std::string(reply.info, strnlen(reply.info, static_cast<std::size_t>(reply.infoLength)))
                                 : std::string();
    CParse info;
    info.Decode(text.c_str());
    CString version;
    answer.version = info.GetProperty("VERSION", version) ? std::string(version.View()) : text;
  } else {
    answer.kind = SiteAnswer::Kind::NoAnswer;
  }
  CBlockingSocket::FreePacketMem(&reply);
  socket.Close();
  return answer;
}

}  // namespace hosts
