// The site's check of a received package against the keys it trusts, before
// anything of the update runs.

#include "update/UpdateTransacation.h"

#include <optional>
#include <string>

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "platform/registry/RegistryText.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "signing/PackageReceipt.h"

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
