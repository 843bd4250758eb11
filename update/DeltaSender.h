#pragma once

// The console's end of the delta exchange (protocol/DeltaExtension.h): whether the
// site offered it and confirmed this console's take-up, the package's files with
// their digests, what the site answered for each, the deltas sent and their
// outcomes, and so which files are settled (the site holds them, or rebuilt them to
// their digests) and are left out of the pieces that follow. Its report says what
// went which way.
//
// Used by the console's session thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "delta/Compression.h"
#include "delta/FileChoice.h"
#include "delta/TransferPolicy.h"
#include "delta/TransferReport.h"
#include "parse/Parse.h"
#include "platform/text/String.h"
#include "signing/PackageManifest.h"
#include "signing/Sha256.h"
#include "transport/NetworkPacket.h"

namespace brisvane {

// The longest file a console makes a delta of: a delta is held in memory until it is
// sent, and may grow to the file's length before it shows that it does not pay.
inline constexpr std::uint64_t kMaxDeltaFileBytes = std::uint64_t{1} << 30;

// A file of the package as the exchange asks about it, and what came of it.
struct QueriedFile {
  enum class State { Asked, Held, Signature, None, DeltaSent, Rebuilt, Whole };
  CString path;
  CString name;
  FileDigest digest;
  State state = State::Asked;
  std::vector<unsigned char> signature;  // the site's, while its delta is to be made
  std::uint64_t wireBytes = 0;           // answers, signature and delta
  std::uint64_t signatureBytes = 0;      // the site's signature, as it came
  std::uint64_t deltaBytes = 0;          // the delta sent, as it went
  bool compress = false;                 // its pieces go compressed where that shrinks them
  std::uint64_t pieceBytes = 0;          // what its pieces cost, when compressed
};

class DeltaSender {
 public:
  using File = QueriedFile;
  using State = QueriedFile::State;

  // The site's version reply (101): whether it offers deltas beside the extension.
  void noteOffer(const CParse& reply);
  [[nodiscard]] bool offered() const { return offered_; }
  // The revision both ends speak: the site's offer, at most this console's own.
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  // Whether the site takes the queries straight after the 200, before its 201.
  [[nodiscard]] bool queriesMayLead() const { return offered_ && tookUp_ && leads_; }
  void tookUp() { tookUp_ = true; }
  // The site's acknowledgement (201): deltas are spoken only once it confirms them.
  bool confirm(const Network_Packet& ack);
  [[nodiscard]] bool active() const { return active_; }

  // The package's files, each with its digest, about to be asked for.
  void begin(std::vector<File> files);
  // The queries have gone (begin was called), maybe before the site's 201.
  [[nodiscard]] bool begun() const { return begun_; }
  [[nodiscard]] std::vector<File>& files() { return files_; }
  [[nodiscard]] const std::vector<File>& files() const { return files_; }
  // The queries (130) for the files, kMaxQueriedFilesAPacket a packet: the data blocks.
  [[nodiscard]] std::vector<std::string> queryBlocks() const;

  // A site's answer (131): its file when it was for one asked and not yet answered.
  const File* answer(const Network_Packet& packet);
  [[nodiscard]] bool allAnswered() const;
  // A delta's outcome (133): its file when it was for a delta sent.
  const File* outcome(const Network_Packet& packet);
  [[nodiscard]] bool allOutcomesIn() const;

  // A file the pieces leave out: the site has it to its digest.
  [[nodiscard]] bool settled(const CString& name) const;

  // What went which way; each file not settled counts as sent in pieces.
  [[nodiscard]] delta::TransferReport report() const;
  [[nodiscard]] static delta::Sending sendingOf(const File& file);
  // What a file cost on the wire: its answer and delta, and the file when it went whole.
  [[nodiscard]] static std::uint64_t wireBytesOf(const File& file);

  // The link as measured when the exchange began, for the policy's choices.
  delta::LinkFacts link;
  // The deltas tried so far, against the bytes that have or may yet get a base.
  delta::DeltaTally tally{0};
  // What the tally counts as candidates: the files with a signature, and those
  // not yet answered, of at most `limit` bytes.
  [[nodiscard]] std::uint64_t candidateBytes(std::uint64_t limit) const;
  // A file answered with a signature whose delta is still to be made.
  [[nodiscard]] bool deltaDue() const;
  // Compresses the pieces of the files whose sample shows it pays on this link.
  delta::Compressor compressor;
  // A piece of a file to be sent: its zstd frame when the file's pieces go
  // compressed and this one shrinks; none to send it as it is.
  // Whether the file's pieces go compressed where that shrinks them.
  [[nodiscard]] bool compresses(const CString& name) const;
  [[nodiscard]] std::optional<std::vector<unsigned char>> compressedPiece(const CString& name,
                                                                          std::span<const unsigned char> piece);
  // The exchange's own sends are under way: the answers read meanwhile wait for them.
  bool sending = false;
  // The exchange was tried (begun, or found not to pay on this link).
  bool tried = false;
  // The site's 201 has come, and whether it confirmed the extension: queries that
  // went ahead of it wait for it before anything follows them.
  bool acknowledged = false;
  bool extensionConfirmed = false;
  // Every file is answered and its delta made and sent (or none was to be).
  bool deltasDone = false;
  // The pieces have begun (or the exchange was given up for them).
  bool piecesStarted = false;

 private:
  [[nodiscard]] File* find(const CString& name);

  bool offered_ = false;
  bool leads_ = false;
  std::uint64_t revision_ = 0;
  bool tookUp_ = false;
  bool begun_ = false;
  bool active_ = false;
  std::vector<File> files_;
  std::map<CString, std::size_t, NameLess> byName_;
};

}  // namespace brisvane
