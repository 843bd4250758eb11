#pragma once

// The simplest tool that does an update's transfer: the same files pushed over a
// loopback TCP connection to a receiver thread that writes each into a folder as its
// bytes come (a name and a length before each file, plain read, send, recv, write).

#include <string>
#include <vector>

namespace bench {

// Seconds from the connect until the receiver has written and closed the last file;
// a negative number when the push failed.
[[nodiscard]] double plainPush(const std::vector<std::string>& files, const std::string& folder);

}  // namespace bench
