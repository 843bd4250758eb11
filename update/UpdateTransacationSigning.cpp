// The site's check of a received package against the keys it trusts, before
// anything of the update runs; and the console's check of a signed package's files
// as it sends them.

#include "update/UpdateTransacation.h"

#include <optional>
#include <string>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "platform/registry/RegistryText.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "protocol/Extension.h"
#include "signing/ManifestCheck.h"
#include "signing/PackageReceipt.h"
#include "signing/SentFilesCheck.h"
#include "update/PieceList.h"

using namespace brisvane;

PackageReceipt& CUpdateTransacation::Receipt() {
  if (!receipt) {
    receipt = std::make_unique<PackageReceipt>();
  }
  return *receipt;
}

long CUpdateTransacation::RefuseUnverifiedPackage(CPackageManager& download) {
  // Read as the site reads it for the console; none where it cannot be read.
  const auto installed =
      platform::readRegistryText(HKEY_LOCAL_MACHINE, kVersionKey, kVersionValue, {.access = KEY_ALL_ACCESS});
  const ReceiptVerdict verdict = Receipt().check(
      kDownloadFolder, download.GetVersion(),
      installed.text ? std::optional<CString>(CString(*installed.text)) : std::nullopt);
  if (verdict.checked && siteWnd != nullptr) {
    const std::string text =
        verdict.accepted ? "signed by " + verdict.signer->text() + ", a trusted key; all " +
                               std::to_string(verdict.files) + " files are as signed"
                         : verdict.why;
    siteWnd->SendMessage(kMsgPackageChecked, verdict.accepted ? 1 : 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  if (verdict.accepted) {
    return kOk;
  }
  // The refusal first, for consoles that know it; then the failure that every
  // console takes for "nothing was installed".
  SendState(kStatePackageRefused);
  SendState(kStateNoIdentity);
  download.DeletePackageFiles();
  Receipt().clear();
  return kPackageRefused;
}

// --- the console

void CUpdateTransacation::SetSignedManifest(std::shared_ptr<const PackageManifest> manifest) {
  signedManifest = std::move(manifest);
}

void CUpdateTransacation::BeginSentFilesCheck() {
  sentFiles = signedManifest ? std::make_unique<SentFilesCheck>(signedManifest) : nullptr;
}

void CUpdateTransacation::NoteFileSending(const CString& name, CFile& file) {
  if (sentFiles) {
    sentFiles->sending(name, static_cast<int>(file.m_hFile));
  }
}

void CUpdateTransacation::NoteFileSendingInPieces(CFile& file, const PieceList& list) {
  if (sentFiles) {
    sentFiles->sendingInPieces(list.name, static_cast<int>(file.m_hFile), PieceDigests{list.size, list.pieces},
                               list.pieceSize);
  }
}

std::uint64_t CUpdateTransacation::SentPieceSize(std::uint64_t fileSize) const {
  // A signed package goes in the manifest's pieces (the signer cuts them so): the
  // digests it is sent with are then the signed ones, for this console and the site.
  // Never larger than the usual: a site holds a piece in memory, and ends the
  // connection over a larger block than that. A file whose signed pieces would not
  // fit one piece list goes in the longer pieces its size needs.
  const std::uint64_t usual = extensionPieceSize(fileSize);
  const std::uint64_t signedPiece = signedManifest ? signedManifest->pieceSize : 0;
  const bool signedFits = signedPiece >= kExtensionPieceSizeMin && signedPiece <= kExtensionPieceSize &&
                          (fileSize + signedPiece - 1) / signedPiece <= kExtensionMostPieces;
  return usual != 0 && signedFits ? signedPiece : usual;
}

bool CUpdateTransacation::StopChangedPackage() {
  if (!sentFiles) {
    return false;
  }
  const auto problems = sentFiles->problems();
  sentFiles.reset();
  if (problems.empty()) {
    return false;
  }
  const std::string text = "the package changed since signing: " + describeProblems(problems);
  if (commWnd != nullptr) {
    commWnd->SendMessage(kMsgPackageChanged, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // The site sees its console go before any setup request, and drops what came.
  connected = FALSE;
  connSocket.Close();
  return true;
}
