#pragma once

// The site's end of the delta exchange (protocol/DeltaExtension.h): the files a
// console asked about with their digests, the answer for each (the very file copied
// from what the site holds, read to its digest; a base's signature; nothing), and
// the rebuild of a file from its base and the console's delta, which counts only
// when it matches the digest asked for. A copy or a rebuild that does not match
// leaves nothing behind, and the file is to come whole.
//
// Used by the site's session thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/text/String.h"
#include "protocol/UpdateMessages.h"
#include "signing/PackageManifest.h"
#include "signing/Sha256.h"
#include "sitecache/SiteBases.h"
#include "transport/NetworkPacket.h"
#include "update/ReceivedFile.h"

namespace brisvane {

class CheckedRebuild;

class DeltaReceiver {
 public:
  // Makes a file of that name in the download folder, for a copy or a rebuild.
  using FileMaker = std::function<std::unique_ptr<ReceivedFile>(const CString& name)>;
  // What the site holds as bases: its kept packages and its installed product's folder.
  struct Holdings {
    std::optional<PackageCache> cache;
    std::optional<std::string> productFolder;
  };
  // Opened at the first query only: a push without one costs no look at the cache.
  using HoldingsOpener = std::function<Holdings()>;

  struct Answer {
    CString name;
    const char* said = nullptr;  // kAnswerHeld, kAnswerSignature or kAnswerNone
    std::vector<unsigned char> signature;
  };
  enum class PartEnd { Ignored, Going, Rebuilt, SendWhole };
  struct PartResult {
    PartEnd end = PartEnd::Ignored;
    CString name;
    DeltaRefusal refusal{};  // why, with SendWhole
  };

  DeltaReceiver();
  DeltaReceiver(const DeltaReceiver&) = delete;
  DeltaReceiver& operator=(const DeltaReceiver&) = delete;
  ~DeltaReceiver();

  // A query (130): the answers, one for each new file it names; none for a query
  // that is not one to follow (bad lines, too many files).
  [[nodiscard]] std::vector<Answer> query(const Network_Packet& packet, const HoldingsOpener& open,
                                          const FileMaker& make);
  // A part of a delta (132).
  [[nodiscard]] PartResult part(const Network_Packet& packet, const FileMaker& make);
  // The files asked about that are not settled here: they must arrive whole.
  [[nodiscard]] std::vector<CString> unsettled() const;
  [[nodiscard]] bool asked() const { return !wanted_.empty(); }
  // Forgets everything; a rebuild under way is discarded.
  void reset();

 private:
  struct Wanted {
    FileDigest digest;
    bool settled = false;
    std::optional<DeltaBase> base;
  };
  struct Rebuild;

  [[nodiscard]] Answer answerFor(const CString& name, Wanted& wanted, bool signatures, const FileMaker& make);
  [[nodiscard]] PartResult feed(const CString& name, std::span<const unsigned char> bytes, bool last);
  // The rebuild's end: rebuilt when there is no refusal and the file is kept.
  [[nodiscard]] PartResult endRebuild(std::optional<DeltaRefusal> refusal);

  std::optional<Holdings> holdings_;
  std::unique_ptr<SiteBases> bases_;
  std::size_t openBases_ = 0;
  std::map<CString, Wanted, NameLess> wanted_;
  std::unique_ptr<Rebuild> rebuild_;
};

}  // namespace brisvane
