/*
 * Explains a refused listen by looking the port up in the kernel's socket tables. portInUseWords
 * asks someoneListensOn first; if no listener is found, it blames a connection and adds the
 * ephemeral range when ephemeralPortRange can read it.
 */
#include "hosts/PortHolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace hosts {

namespace {

constexpr const char* kListenState = "0A";  // TCP_LISTEN in /proc/net/tcp

// The local field is a hexadecimal address and port: 0100007F:1F90 gives 0x1F90 = 8080. The
// address is not compared, so a listener on any address counts. A table that cannot be opened
// yields no lines and so false.
bool listensIn(const char* table, int port) {
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    if (!(fields >> slot >> local >> remote >> state)) continue;
    const auto colon = local.rfind(':');
    if (colon == std::string::npos || state != kListenState) continue;
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) return true;
  }
  return false;
}

}  // namespace

bool someoneListensOn(int port) { return listensIn("/proc/net/tcp", port) || listensIn("/proc/net/tcp6", port); }

std::optional<std::pair<int, int>> ephemeralPortRange() {
  std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  // Both numbers must parse: "32768 60999" gives that pair, a lone number gives none.
  if (!(file >> low >> high)) return std::nullopt;
  return std::pair{low, high};
}

std::string portInUseWords(int port) {
  if (someoneListensOn(port)) return "the address is in use: another program listens on it";
  std::string words =
      "the port is held by a connection of this machine (one that is closing, or another program's "
      "outgoing connection), not by a listening program";
  if (const auto range = ephemeralPortRange()) {
    words += "; ports outside " + std::to_string(range->first) + "-" + std::to_string(range->second) +
             " (the system's range for outgoing connections) are not taken that way";
  }
  return words;
}

}  // namespace hosts
