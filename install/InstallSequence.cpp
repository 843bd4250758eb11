#include "install/InstallSequence.h"

#include "common/ResultCodes.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"

namespace brisvane {

namespace {

long stopWith(const InstallSteps& steps, int state, long code) {
  steps.report(state);
  steps.deleteDownload();
  return code;
}

}  // namespace

long runInstall(const InstallSteps& steps) {
  CString title;
  if (const long code = steps.readApplicationTitle(title); code != kOk) {
    return stopWith(steps, kStateNoIdentity, code);
  }
  steps.report(kStateClosingApplication);
  if (const long code = steps.closeApplication(title); code != kOk) {
    return stopWith(steps, kStateApplicationWaitFailed, code);
  }
  steps.tellSite(kMsgApplicationEnded);
  steps.report(kStateApplicationEnded);
  steps.report(kStateBackupBegins);

  CString installed;
  long code = steps.installedFolder(installed);
  if (code != kOk) {
    return stopWith(steps, kStateBackupFailed, code);
  }
  if (code = steps.recordBegin(installed); code == kOk) {
    code = steps.backUp(installed);
    if (code == kOk) {
      code = steps.recordSetup();
    }
    if (code != kOk) {
      steps.recordEnd();
    }
  }
  if (code != kOk) {
    return stopWith(steps, kStateBackupFailed, code);
  }
  steps.report(kStateBackupMade);
  steps.report(kStateSetupBegins);

  code = steps.runSetup();
  if (code == kOk && steps.checkHealth) {
    code = steps.checkHealth();
  }
  if (code == kOk) {
    code = steps.recordEnd();
    if (code == kOk) {
      steps.report(kStateSetupSucceeded);
      steps.tellSite(kMsgSetupSucceeded);
      if (steps.keepPackage) steps.keepPackage();
      steps.deleteDownload();
      return kOk;
    }
  }
  if (steps.restoreBackup() == kRestoreFailed) {
    steps.report(kStateRestoreFailed);
  } else {
    steps.recordEnd();
  }
  return stopWith(steps, kStateSetupFailed, code);
}

}  // namespace brisvane
