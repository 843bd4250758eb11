/*
 * Reports each file a push sent, then the totals, both as console lines and as events with the
 * numbers. The byte totals are summed here, while the sentences come from the session. With no
 * files listed, nothing is said.
 */
#include "hosts/SentReport.h"

#include <cstdint>

namespace hosts {

void sayWhatWasSent(const CUpdateTransacation& session, PushOutput& output) {
  const std::vector<CUpdateTransacation::FileSent> files = session.GetFilesSent();
  if (files.empty()) return;
  std::uint64_t size = 0;
  std::uint64_t wire = 0;
  for (const CUpdateTransacation::FileSent& file : files) {
    output.say("console: " + file.line);
    output.event("file-transfer", JsonObject()
                                  .add("file", file.name)
                                  .add("how", file.how)
                                  .add("bytes", static_cast<unsigned long long>(file.size))
                                  .add("wire-bytes", static_cast<unsigned long long>(file.wireBytes)));
    size += file.size;
    wire += file.wireBytes;
  }
  const std::string total = session.GetSentTotal();
  output.say("console: " + total);
  // The saving is signed because the wire may carry more than the files hold: 100 bytes sent as
  // 120 give -20, where an unsigned difference would wrap.
  output.event("transfer-total", JsonObject()
                           .add("files", static_cast<unsigned long long>(files.size()))
                           .add("bytes", static_cast<unsigned long long>(size))
                           .add("wire-bytes", static_cast<unsigned long long>(wire))
                           .add("saved-bytes", static_cast<long long>(size) - static_cast<long long>(wire))
                           .add("text", total));
}

}  // namespace hosts
