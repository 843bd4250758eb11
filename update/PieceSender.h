#pragma once

// The console's end of the extension: whether the site offered it, whether this
// console took it up and the site confirmed, the package's piece lists and the
// manifest that names it, the pieces the site says it holds already (never sent),
// the files sent in pieces (to send a piece again when the site asks), and the
// site's requests waiting for the socket.
//
// Used by the console's session thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "package/PackageFiles.h"
#include "parse/Parse.h"
#include "platform/text/String.h"
#include "signing/PackageManifest.h"
#include "transport/NetworkPacket.h"
#include "update/PieceList.h"

namespace brisvane {

class PieceSender {
 public:
  // The site's version reply (101): whether it offers the extension.
  void noteOffer(const CParse& reply);
  [[nodiscard]] bool offered() const { return offered_; }
  // The largest file the site takes in pieces, when its offer said.
  [[nodiscard]] std::optional<std::uint64_t> siteFileLimit() const { return siteFileLimit_; }
  // The take-up went out in the transaction's opening (200).
  void tookUp() { tookUp_ = true; }
  // The site's acknowledgement (201): the extension is spoken from here on only when
  // this console took it up and the site confirms it.
  bool confirm(const Network_Packet& ack);
  [[nodiscard]] bool active() const { return active_; }

  // The package's files, each read once for its piece list in the pieces
  // `pieceSizeFor` gives for its size: false when one cannot be read whole or has
  // no piece size (0: too large; the send then says which).
  struct Listed {
    PieceList list;
    CString path;
  };
  bool prepare(const std::vector<ListedFile>& files, const std::function<std::uint64_t(std::uint64_t)>& pieceSizeFor);
  [[nodiscard]] const std::vector<Listed>& lists() const { return lists_; }
  // The manifest of the prepared lists, none before.
  [[nodiscard]] const std::optional<Sha256Digest>& manifest() const { return manifest_; }
  // Whether the site's 201 named this package's manifest: it keeps pieces for
  // resuming and answers 123 with the pieces it holds (124).
  [[nodiscard]] bool resumes() const { return resumes_; }
  // The site's 124: the pieces it holds are not sent. False when it is not an answer
  // about this package (nothing then counts as held).
  bool noteHeld(const Network_Packet& packet);
  [[nodiscard]] bool held(std::size_t file, std::size_t piece) const;
  // The bytes at the start of a piece that the site holds (its 124's PARTIAL), which
  // are not sent: 0 for none.
  [[nodiscard]] std::uint64_t heldStart(std::size_t file, std::size_t piece) const;
  // Whether the answer to 123 has come (the pieces may go).
  [[nodiscard]] bool heldKnown() const { return heldKnown_; }

  // A file about to go in pieces, from the host path it is read from.
  void fileListed(const PieceList& list, const CString& path);
  // A request of the site (122) for a piece of a file sent: queued when it names one.
  bool request(const Network_Packet& packet);
  // The next request to answer, none when none waits; with the file's path and the
  // piece's length.
  struct Due {
    PiecePlace place;
    CString path;
    std::uint64_t length = 0;
  };
  [[nodiscard]] std::optional<Due> nextDue();

  // Pieces are being sent: a request then waits for the sender to be done, and so
  // does the site's end of the package session (its answer, 106, is a send too).
  bool sending = false;
  bool sessionEndDue = false;

 private:
  // One file's list, read whole; none when it cannot be, or has no piece size.
  static std::optional<PieceList> listOf(const ListedFile& listed,
                                         const std::function<std::uint64_t(std::uint64_t)>& pieceSizeFor);
  struct Sent {
    CString path;
    std::uint64_t size = 0;
    std::uint64_t pieceSize = 0;
  };
  bool offered_ = false;
  std::optional<std::uint64_t> siteFileLimit_;
  bool tookUp_ = false;
  bool active_ = false;
  bool resumes_ = false;
  bool heldKnown_ = false;
  std::vector<Listed> lists_;
  std::optional<Sha256Digest> manifest_;
  HeldPieces held_;
  HeldParts heldParts_;
  std::map<CString, Sent, NameLess> files_;
  std::deque<Due> due_;
};

}  // namespace brisvane
