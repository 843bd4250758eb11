#include "install/UpdateRecovery.h"

#include "common/Configuration.h"
#include "common/ResultCodes.h"
#include "install/UpdateJournal.h"
#include "package/BackupFolders.h"
#include "platform/process/ProcessGroup.h"
#include "platform/process/ProcessMark.h"
#include "platform/registry/Registry.h"

namespace brisvane {

namespace {

// How long the programs of a broken-off setup get to go once they are told to.
constexpr DWORD kProgramsEndWait = 10000;

}  // namespace

void restoreInstalledVersion(const std::optional<CString>& version) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  if (version) {
    RegSetValueExA(key, kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(version->GetString()),
                   static_cast<DWORD>(version->GetLength()) + 1);
  } else {
    RegDeleteValueA(key, kVersionValue);
  }
  RegCloseKey(key);
}

RecoveryOutcome recoverUnfinishedUpdate() {
  const UpdateJournal::Step step = UpdateJournal::step();
  const std::optional<UpdateRecord> record = UpdateJournal::record();
  if (step != UpdateJournal::Step::None) {
    // A setup that outlived the site would go on changing what is restored: its
    // group first (a member that cleared its environment is still in it), then
    // whatever carries the update's mark (a member that left the group).
    // One that cannot be ended would write into the restore: nothing is touched, and
    // the next start tries again.
    const platform::Deadline deadline = platform::deadlineAfter(kProgramsEndWait);
    const auto program = UpdateJournal::setupProgram();
    if ((program && platform::endRecordedProcessGroup(*program, deadline) < 0) ||
        (record && platform::endMarkedPrograms(record->mark, deadline) < 0)) {
      return {Recovery::RestoreFailed, kRestoreFailed};
    }
  }
  recoverBackupFolders(kBackupFolder);
  if (step == UpdateJournal::Step::None) {
    return {};
  }
  if (step == UpdateJournal::Step::Backup || !record) {
    UpdateJournal::end();
    return {Recovery::BackupAbandoned, kOk};
  }
  const long code = restoreBackupInto(record->product);
  if (code != kOk) {
    return {Recovery::RestoreFailed, code};
  }
  restoreInstalledVersion(record->version);
  UpdateJournal::end();
  return {Recovery::Restored, kOk};
}

}  // namespace brisvane
