#pragma once

// The simplest tools that do an update's transfer: the same files pushed over a
// loopback TCP connection to a receiver thread that writes each into a folder as its
// bytes come (a name and a length before each file). The plain push reads, sends,
// receives and writes through user-space buffers; the zero-copy push is the
// machine's limit: sendfile(2) on the sender, splice(2) from the socket through a
// pipe into the file on the receiver.

#include <string>
#include <vector>

namespace bench {

enum class PushMethod { Plain, ZeroCopy };

struct PushOutcome {
  double seconds = -1;          // from the connect until the last file is written and closed; < 0: failed
  double senderProcessor = 0;   // processor seconds of the sending thread, user and system
  double receiverProcessor = 0; // the same of the receiving thread
};

[[nodiscard]] PushOutcome push(const std::vector<std::string>& files, const std::string& folder, PushMethod method);

}  // namespace bench
