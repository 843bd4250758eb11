#pragma once

// The site's end of the extension's transfer: the files announced by their piece
// lists, written into the download folder piece by piece, each piece only once its
// digest matches the list. A file is done when every piece is in; one whose piece
// was asked for kMaxPieceRequests times without a good copy is given up and removed.
//
// Used by the site's session thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fs/HeldFolder.h"
#include "platform/text/String.h"
#include "signing/PackageManifest.h"
#include "signing/PackageReceipt.h"
#include "transport/NetworkPacket.h"
#include "update/PieceList.h"

namespace brisvane {

class PieceReceiver {
 public:
  enum class Outcome {
    Ignored,   // not for a file under way, or not one of its pieces
    Accepted,  // a good piece, the file not yet whole
    Whole,     // the file's last missing piece: it is whole
    Bad,       // the piece does not match: ask for it again
    GivenUp,   // the file failed (no copy came good, or it cannot be written)
  };
  struct Result {
    Outcome outcome = Outcome::Ignored;
    CString name;
    std::uint64_t offset = 0;
  };

  PieceReceiver();
  PieceReceiver(const PieceReceiver&) = delete;
  PieceReceiver& operator=(const PieceReceiver&) = delete;
  ~PieceReceiver();

  // A piece list (120): the file is created afresh in the session's held download
  // folder (update/DownloadFile.h), replacing one of the same name in any case (the
  // receipt knows the names received in this session). Whole for an empty file,
  // GivenUp when it cannot be created or is one too many, Ignored when the list is
  // not one to follow.
  Result list(const Network_Packet& packet, std::optional<platform::HeldFolder>& folder, const PackageReceipt& receipt);
  // A piece (121).
  Result piece(const Network_Packet& packet);
  // The pieces still missing and not already asked for, each counted as asked for
  // once more; files that have been asked for too often are given up and named in
  // givenUp.
  [[nodiscard]] std::vector<PiecePlace> askMissing(std::vector<CString>& givenUp);
  // Whether a file announced is neither whole nor given up.
  [[nodiscard]] bool incomplete() const;
  // A whole file's descriptor (for its digests) and length; -1 when not whole.
  [[nodiscard]] int descriptorOf(const CString& name, std::uint64_t& size) const;
  // A whole file is closed and forgotten.
  void close(const CString& name);
  // Forgets everything; files under way are closed, removed by the session's end.
  void reset();

 private:
  struct Incoming;
  // A file given up: closed and removed.
  Result giveUp(std::map<CString, std::unique_ptr<Incoming>, NameLess>::iterator file, std::uint64_t offset);

  std::map<CString, std::unique_ptr<Incoming>, NameLess> files_;
};

}  // namespace brisvane
