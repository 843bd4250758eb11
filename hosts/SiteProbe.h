#pragma once

// What the console can learn of a site without starting a transaction: it
// connects, asks for the installed version (packet 100, the conversation's own
// first step) and closes. The site answers with its version, or that it is busy
// with another console, or closes at once when this console is not on its allow
// list.

#include <string>

namespace hosts {

struct SiteAnswer {
  enum class Kind {
    Version,
    Busy,
    Refused,      // closed at once, before a byte came, and still listening
    Unreachable,
    NoAnswer,     // the time-out passed before a whole answer came
    Cut,          // the connection broke or closed inside the answer, or the site stopped
    NotAPacket,   // bytes that are no answer of the protocol came
    Interrupted,
  } kind = Kind::Unreachable;
  std::string version;     // Version: as the site reported it ("NOT" for none)
  std::string reason;      // Unreachable, Cut, NotAPacket: what happened, in words
};

// Blocks for at most `seconds`, dispatching the thread's messages; a WM_QUIT ends it
// (Interrupted) and stays posted.
[[nodiscard]] SiteAnswer probeSite(const std::string& host, int port, int seconds);

// Why a connection could not be made, from the Winsock error it ended with.
[[nodiscard]] std::string connectFailureWords(int error);

}  // namespace hosts
