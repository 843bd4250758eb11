#pragma once

// What the console can learn of a site without starting a transaction: it
// connects, asks for the installed version (packet 100, the conversation's own
// first step) and closes. The site answers with its version, or that it is busy
// with another console, or closes at once when this console is not on its allow
// list.

#include <string>

namespace hosts {

struct SiteAnswer {
  enum class Kind { Version, Busy, Refused, Unreachable, NoAnswer, Interrupted } kind = Kind::Unreachable;
  std::string version;     // Version: as the site reported it ("NOT" for none)
  std::string reason;      // Unreachable: why, in words, with the system's number
};

// Blocks for at most `seconds`, dispatching the thread's messages; a WM_QUIT ends it
// (Interrupted) and stays posted.
[[nodiscard]] SiteAnswer probeSite(const std::string& host, int port, int seconds);

// Why a connection could not be made, from the Winsock error it ended with.
[[nodiscard]] std::string connectFailureWords(int error);

}  // namespace hosts
