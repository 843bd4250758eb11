#pragma once

// The site's end of the extension's transfer: the files announced by their piece
// lists, written piece by piece into the folder the session holds for them (the
// download folder, or the package's folder in the resume store), each piece only
// once its digest matches the list; a copy that does not match is never written. A
// long piece of a file of several is checked and written on the checks' threads
// while the next comes (PieceChecks). A file is opened at its first piece, keeping
// what a broken-off transfer of the same package left in it; a file is done when
// every piece is in; one whose piece was asked for kMaxPieceRequests times without
// a good copy is given up and removed.
//
// Used by the site's session thread only. The outcomes of pieces checked aside come
// from settle(), in the order the pieces came; every call but landing(), piece()
// and settle() first waits for the checks under way.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fs/HeldFolder.h"
#include "platform/text/String.h"
#include "signing/PackageManifest.h"
#include "transport/BlockingSocket.h"
#include "transport/NetworkPacket.h"
#include "update/PieceChecks.h"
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
    Checking,  // being checked: its outcome comes from settle()
  };
  struct Result {
    Outcome outcome = Outcome::Ignored;
    CString name;
    std::uint64_t offset = 0;
  };

  // `folder` is the session's, for the files: held at `path` (ReceiveInto).
  // `checked` is called on another thread when the outcome of a piece checked aside
  // is known: settle() then hands it out.
  explicit PieceReceiver(std::optional<platform::HeldFolder>& folder, std::function<void()> checked = {});
  PieceReceiver(const PieceReceiver&) = delete;
  PieceReceiver& operator=(const PieceReceiver&) = delete;
  ~PieceReceiver();

  // Where the files go from the next list on (a Windows path of a folder).
  void receiveInto(const CString& path) { path_ = path; }
  // A piece list (120): the file is followed afresh, replacing a list of the same
  // name. Whole for an empty file, GivenUp when it cannot be made, is one too many
  // or is larger than the site takes (maxFileBytes), Ignored when the list is not
  // one to follow.
  Result list(const Network_Packet& packet);
  // Where the bytes of a piece (121) go as they come off the socket: a buffer of the
  // checks for a long piece still missing, whole, of the length its list says, of a
  // file of several pieces; null for any other (the rest of a piece among them),
  // whose bytes then come in the packet. The sink serves the packet whose header it
  // was given, until the next landing() or piece().
  [[nodiscard]] CBlockingSocket::DataSink* landing(const Network_Packet& packet);
  // A piece (121): a whole one at its piece's offset, or the rest of one whose start
  // the file holds (heldParts), at the offset where that start ends; its bytes in the
  // packet, or in the sink landing() gave for it. Either counts only when the whole
  // piece matches its digest; a rest that does not is Bad at its piece's offset, so
  // that the whole piece is asked for.
  Result piece(const Network_Packet& packet);
  // The outcomes of the pieces checked since the last call, in the order they came.
  // With `all`, or once every missing piece of a file is being checked (its end
  // is then due), it first waits for the checks under way.
  [[nodiscard]] std::vector<Result> settle(bool all);
  // A piece (or the rest of one) that the connection broke off after `came` bytes of
  // its data, which the packet holds (or the sink landing() gave for it): they are
  // written in place, as far as whole blocks of the file reach, so that the next
  // transfer sends only the rest. Nothing of them counts before the piece is whole
  // and matches. False when nothing is kept.
  bool keepBroken(const Network_Packet& packet, std::uint64_t came);
  // The starts of pieces that the files hold, found by takeHeld (at most
  // kMostHeldParts), by the index of their list in the order the lists came.
  [[nodiscard]] HeldParts heldParts() const;
  // The digest of the lists followed, in the order they came.
  [[nodiscard]] Sha256Digest manifest() const;
  // The pieces that the files already hold, each put on the disk and then checked
  // against its list; those become pieces in. The files made whole by them are
  // named in `whole`.
  [[nodiscard]] HeldPieces takeHeld(std::vector<CString>& whole);
  // The pieces still missing and not already asked for, each counted as asked for
  // once more; files that have been asked for too often are given up and named in
  // givenUp. With `again`, pieces asked for and still not come are asked once more.
  [[nodiscard]] std::vector<PiecePlace> askMissing(std::vector<CString>& givenUp, bool again = false);
  // Whether a piece asked for is still awaited.
  [[nodiscard]] bool awaiting() const;
  // Whether a file announced is neither whole nor given up.
  [[nodiscard]] bool incomplete() const;
  // A whole file's descriptor (for its digests) and length; -1 when not whole.
  [[nodiscard]] int descriptorOf(const CString& name, std::uint64_t& size) const;
  // A whole file's piece list: every piece written matched its digest there. Null
  // when the file is not whole.
  [[nodiscard]] const PieceList* wholeList(const CString& name) const;
  // A whole file is closed and forgotten.
  void close(const CString& name);
  // Forgets everything; files under way are closed and stay where they are.
  void reset();

 private:
  struct Incoming;
  class Landing;
  using Files = std::map<CString, std::unique_ptr<Incoming>, NameLess>;
  // Opens the file for its pieces: false when it cannot be made or is one too many.
  bool open(Incoming& file);
  // Marks the pieces the open file holds that match its list, and notes the starts
  // of those it holds only a start of.
  void checkHeld(Incoming& file, std::vector<bool>& held, std::vector<char>& bytes);
  // Whether piece `index` with the data of `packet` after `before` bytes of it held
  // in the file matches its digest.
  bool restMatches(Incoming& file, std::size_t index, std::uint64_t before, const Network_Packet& packet);
  // A file given up: closed and removed.
  Result giveUp(Files::iterator file, std::uint64_t offset);
  // The file a piece at `place` belongs to, when it is one of its pieces; end else.
  Files::iterator fileOfPiece(const PiecePlace& place);
  // A good piece counts in; a bad one is asked for again, or its file given up.
  Result accept(Incoming& file, std::size_t index);
  Result refuse(Files::iterator file, std::size_t index);
  // A piece whose outcome waits behind those being checked.
  void queue(Incoming& file, std::size_t index, std::optional<std::uint64_t> ticket, PieceChecks::Verdict verdict);
  // Moves the outcomes known (with `wait`, every one) into settled_.
  void collect(bool wait);
  PieceChecks& Checks();

  struct Queued {
    CString name;
    std::uint64_t generation = 0;  // of the file's list, which may be followed afresh meanwhile
    std::size_t index = 0;
    bool aside = false;            // checked on the checks' threads (else its verdict is known)
    PieceChecks::Verdict verdict = PieceChecks::Verdict::Pending;
  };

  std::optional<platform::HeldFolder>& folder_;
  CString path_;
  Files files_;
  std::vector<CString> order_;  // the names in the order their lists came
  std::size_t open_ = 0;        // files open for their pieces
  std::uint64_t generations_ = 0;
  std::function<void()> checked_;
  std::unique_ptr<PieceChecks> checks_;  // started at the first piece checked aside
  std::unique_ptr<Landing> landing_;     // the piece being received into a buffer
  std::deque<Queued> queued_;            // outcomes not yet known or not yet handed out, in order
  bool fileEndDue_ = false;              // every missing piece of a file is queued
  std::vector<Result> settled_;
};

}  // namespace brisvane
