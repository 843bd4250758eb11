// The console's half of the delta exchange (protocol/DeltaExtension.h), a phase
// before the pieces (after the site's 201, or straight after the 200 with a site
// that takes the queries at once): it asks the site what it holds of each
// file, sends deltas against the signatures it gets where they pay, and hands the
// pieces a set of files already settled, which they leave out. On a link faster
// than the delta work it does not run at all, so such a push is the push in pieces.

#include "update/UpdateTransacation.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "delta/Compression.h"
#include "delta/CompressionSampler.h"
#include "delta/FileChoice.h"
#include "delta/TransferReport.h"
#include "package/PackageFiles.h"
#include "platform/fs/PathMapping.h"
#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "protocol/InfoKeys.h"
#include "protocol/UpdateMessages.h"
#include "signing/Sha256.h"
#include "update/DeltaSender.h"
#include "update/LinkRate.h"
#include "update/PieceSender.h"

using namespace brisvane;

namespace {

// The package's files with their digests; none when the exchange cannot speak for
// them (a name twice, which the download folder holds once, or a file that cannot
// be read: the pieces then say what is wrong, as they would without it).
std::optional<std::vector<DeltaSender::File>> digestedFiles(CPackageManager& package) {
  std::vector<DeltaSender::File> files;
  std::set<CString, NameLess> names;
  for (const auto& [path, name] : listPackageFiles(package)) {
    if (!names.insert(name).second) return std::nullopt;
    const std::optional<FileDigest> digest = digestHostFile(platform::toHostPath(std::string_view(path)));
    if (!digest || digest->size == 0) return std::nullopt;
    files.push_back({path, name, *digest});
  }
  if (files.empty()) return std::nullopt;
  return files;
}

}  // namespace

DeltaSender& CUpdateTransacation::Deltas() {
  if (!deltaSender) deltaSender = std::make_unique<DeltaSender>();
  return *deltaSender;
}

void CUpdateTransacation::TakeUpDelta(CParse& begin) {
  if (!Deltas().offered()) return;
  begin.SetProperty(kInfoDelta, static_cast<unsigned long>(Deltas().revision()));
  Deltas().tookUp();
}

bool CUpdateTransacation::BeginDeltaExchange() {
  DeltaSender& deltas = Deltas();
  deltas.tried = true;
  deltas.link.bytesPerSecond = measuredLinkRate(static_cast<int>(connSocket.m_hSocket));
  if (packageManager == nullptr || deltas.link.bytesPerSecond >= deltas.link.deltaBytesPerSecond) {
    return false;
  }
  std::optional<std::vector<DeltaSender::File>> files = digestedFiles(*packageManager);
  if (!files) return false;
  deltas.begin(std::move(*files));
  deltas.sending = true;
  long code = kOk;
  for (const std::string& block : deltas.queryBlocks()) {
    CParse info;
    info.SetProperty(kInfoSignatures, 1ul);
    code = SendInfoAndData(kPacketFileQuery, info, block.data(), block.size());
    if (code != kOk) break;
  }
  deltas.sending = false;
  if (code != kOk) {
    if (connected) BreakOffPush(kPacketFileQuery);
    return true;
  }
  DeltaProgress asked;
  asked.files = deltas.files().size();
  for (const DeltaSender::File& file : deltas.files()) asked.bytes += file.digest.size;
  asked.line = "asking the site what it holds of " + std::to_string(asked.files) + " files (" +
               delta::amount(asked.bytes) + ")";
  NotifyDeltaStep(DeltaStep::Asked, asked);
  ContinueDeltaExchange();
  return true;
}

void CUpdateTransacation::ContinueDeltaExchange() {
  DeltaSender& deltas = Deltas();
  if (deltas.sending || deltas.piecesStarted || !connected || !deltas.acknowledged) return;
  if (!deltas.active()) {
    // The queries went ahead of a 201 that did not confirm them: the site ignored
    // them, and the package goes as it would have without.
    deltas.piecesStarted = true;
    if (deltas.extensionConfirmed) {
      SendPieces();
    } else {
      SendPackage(packageManager);
    }
    return;
  }
  if (!deltas.deltasDone) {
    // Each delta goes as soon as its signature is in, while the site still makes the
    // others' and the link carries what went before; answers that come meanwhile
    // wait for the sends under way, and their deltas follow in the next turn.
    while (deltas.deltaDue() && connected) {
      deltas.sending = true;
      const long code = SendDeltas();
      deltas.sending = false;
      if (code != kOk) {
        if (connected) BreakOffPush(kPacketDeltaPart);
        return;
      }
    }
    if (!deltas.allAnswered() || !connected) return;
    deltas.deltasDone = true;
  }
  // A site that resumes answers the question what it holds after the outcomes of
  // the deltas before it, and names the files they rebuilt: its lists go at once.
  // Without it, each file's pieces go only once its outcome says it is to come whole.
  if ((!deltas.allOutcomesIn() && !Pieces().resumes()) || !connected) return;
  deltas.piecesStarted = true;
  ChoosePieceCompression();
  SendPieces();
}

long CUpdateTransacation::SendDeltas() {
  DeltaSender& deltas = Deltas();
  deltas.tally.setCandidates(deltas.candidateBytes(kMaxDeltaFileBytes));
  delta::Compressor compressor;
  for (DeltaSender::File& file : deltas.files()) {
    if (file.state != DeltaSender::State::Signature) continue;
    const std::vector<unsigned char> signature = std::move(file.signature);
    file.signature.clear();
    file.state = DeltaSender::State::Whole;
    if (file.digest.size > kMaxDeltaFileBytes) continue;
    CFile opened;
    if (!opened.Open(file.path, CFile::modeRead | CFile::shareDenyNone)) continue;
    delta::FileFacts facts;
    facts.fd = static_cast<int>(opened.m_hFile);
    facts.size = file.digest.size;
    facts.siteSignature = std::span<const unsigned char>(signature);
    DeltaProgress progress;
    progress.file = std::string(file.name);
    progress.bytes = file.digest.size;
    progress.line = "making the delta of " + progress.file + " (" + delta::amount(progress.bytes) + ")";
    NotifyDeltaStep(DeltaStep::DeltaBegins, progress);
    std::optional<delta::FileChoice> choice = delta::chooseSending(facts, deltas.link, deltas.tally, compressor);
    opened.Abort();
    if (!choice || choice->how != delta::Sending::Delta) {
      progress.line = "no delta of " + progress.file + ": it would not pay, the file goes whole";
      NotifyDeltaStep(DeltaStep::DeltaDropped, progress);
      continue;
    }
    if (const long code = SendDelta(file, *choice); code != kOk) return code;
    progress.deltaBytes = file.deltaBytes;
    progress.line = "delta of " + progress.file + " sent: " + delta::amount(progress.deltaBytes) + " for " +
                    delta::amount(progress.bytes);
    NotifyDeltaStep(DeltaStep::DeltaSent, progress);
  }
  return kOk;
}

long CUpdateTransacation::SendDelta(DeltaSender::File& file, const delta::FileChoice& choice) {
  const std::vector<unsigned char>& bytes = choice.delta;
  std::size_t offset = 0;
  do {
    const std::size_t length = std::min(kMaxDeltaPartBytes, bytes.size() - offset);
    CParse info;
    info.SetProperty(kInfoFileName, file.name);
    info.SetProperty(kInfoOffset, static_cast<unsigned long>(offset));
    if (offset + length == bytes.size()) info.SetProperty(kInfoLast, 1ul);
    if (choice.compressed) info.SetProperty(kInfoCompressed, 1ul);
    CString text;
    info.Encode(text);
    file.wireBytes += 12 + static_cast<std::uint64_t>(text.GetLength()) + 1 + length;
    if (const long code = SendInfoAndData(kPacketDeltaPart, info, bytes.data() + offset, length); code != kOk) {
      return code;
    }
    offset += length;
  } while (offset < bytes.size());
  file.deltaBytes = bytes.size();
  file.state = DeltaSender::State::DeltaSent;
  return kOk;
}

void CUpdateTransacation::ChoosePieceCompression() {
  DeltaSender& deltas = Deltas();
  for (DeltaSender::File& file : deltas.files()) {
    if (deltas.settled(file.name)) continue;
    CFile opened;
    if (!opened.Open(file.path, CFile::modeRead | CFile::shareDenyNone)) continue;
    const auto sample = delta::sampleCompression(static_cast<int>(opened.m_hFile), file.digest.size, deltas.compressor);
    opened.Abort();
    file.compress = sample && delta::compressionPays(*sample, deltas.link.bytesPerSecond);
  }
}

std::optional<std::vector<unsigned char>> CUpdateTransacation::CompressedPiece(const CString& name,
                                                                               const std::vector<char>& piece) {
  if (!deltaSender) return std::nullopt;
  return deltaSender->compressedPiece(
      name, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(piece.data()), piece.size()));
}

namespace {

const char* answerWord(DeltaSender::State state) {
  switch (state) {
    case DeltaSender::State::Held: return "held";
    case DeltaSender::State::Signature: return "signature";
    default: return "none";
  }
}

}  // namespace

void CUpdateTransacation::NotifyDeltaStep(DeltaStep step, DeltaProgress& facts) {
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgDeltaStep, static_cast<WPARAM>(step), reinterpret_cast<LPARAM>(&facts));
  }
}

void CUpdateTransacation::ReceiveFileAnswer() {
  DeltaSender& deltas = Deltas();
  const DeltaSender::File* file = deltas.answer(receivedPacket);
  if (file == nullptr) return;
  DeltaProgress answered;
  answered.file = std::string(file->name);
  answered.bytes = file->digest.size;
  answered.answer = answerWord(file->state);
  answered.signatureBytes = file->signatureBytes;
  // Only a signature is worth a line: the site made it, and it cost the link.
  if (file->state == DeltaSender::State::Signature) {
    answered.line = "signature of " + answered.file + " from the site: " + delta::amount(answered.signatureBytes);
  }
  NotifyDeltaStep(DeltaStep::Answered, answered);
  if (deltas.allAnswered()) {
    DeltaProgress all;
    for (const DeltaSender::File& each : deltas.files()) {
      ++all.files;
      all.bytes += each.digest.size;
      all.signatureBytes += each.signatureBytes;
      if (each.state == DeltaSender::State::Held) ++all.held;
      if (each.signatureBytes > 0) ++all.signatures;
    }
    all.none = all.files - all.held - all.signatures;
    all.line = "the site answered for " + std::to_string(all.files) + " files: " + std::to_string(all.held) +
               " held, " + std::to_string(all.signatures) + " with a signature (" + delta::amount(all.signatureBytes) +
               "), " + std::to_string(all.none) + " with neither";
    NotifyDeltaStep(DeltaStep::AllAnswered, all);
  }
  ContinueDeltaExchange();
}

void CUpdateTransacation::ReceiveDeltaOutcome() {
  const DeltaSender::File* file = Deltas().outcome(receivedPacket);
  if (file == nullptr) return;
  DeltaProgress outcome;
  outcome.file = std::string(file->name);
  outcome.bytes = file->digest.size;
  const bool rebuilt = file->state == DeltaSender::State::Rebuilt;
  outcome.outcome = rebuilt ? "rebuilt" : "whole";
  outcome.line = rebuilt ? "the site rebuilt " + outcome.file + " from its delta"
                         : "the site could not use the delta of " + outcome.file + ": it comes whole";
  NotifyDeltaStep(DeltaStep::Outcome, outcome);
  ContinueDeltaExchange();
}

bool CUpdateTransacation::CompressesPieces(const CString& name) const {
  return deltaSender && deltaSender->compresses(name);
}

bool CUpdateTransacation::DeltaSettled(const CString& name) const {
  return deltaSender && deltaSender->settled(name);
}

std::vector<CUpdateTransacation::FileSent> CUpdateTransacation::GetFilesSent() const {
  std::vector<FileSent> sent;
  if (!deltaSender || !deltaSender->piecesStarted) return sent;
  const std::vector<std::string> lines = deltaSender->report().fileLines();
  const std::vector<DeltaSender::File>& files = deltaSender->files();
  for (std::size_t i = 0; i < files.size() && i < lines.size(); ++i) {
    sent.push_back({std::string(files[i].name), files[i].digest.size,
                    delta::sendingWords(DeltaSender::sendingOf(files[i])), DeltaSender::wireBytesOf(files[i]),
                    lines[i]});
  }
  return sent;
}

std::string CUpdateTransacation::GetSentTotal() const {
  if (!deltaSender || !deltaSender->piecesStarted) return {};
  return deltaSender->report().totalLine();
}
