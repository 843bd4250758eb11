#include "update/LinkRate.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

namespace brisvane {

namespace {

double rateFromEnvironment() {
  const char* text = std::getenv("BRISVANE_LINK_RATE");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const double rate = std::strtod(text, &end);
  return end != nullptr && *end == '\0' && rate > 0 ? rate : 0;
}

}  // namespace

double measuredLinkRate(int socketFd) {
  if (const double given = rateFromEnvironment(); given > 0) return given;
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socketFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_rtt == 0) return 0;
  const double window = static_cast<double>(info.tcpi_snd_cwnd) * static_cast<double>(info.tcpi_snd_mss);
  return window / (static_cast<double>(info.tcpi_rtt) / 1e6);
}

}  // namespace brisvane
