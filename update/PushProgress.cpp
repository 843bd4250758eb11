#include "update/PushProgress.h"

#include <algorithm>
#include <iterator>

#include "protocol/UpdatePackets.h"

namespace brisvane {

namespace {

// The states that may follow each one; 0 stands for the setup request itself.
struct StateStep {
  int after;
  int next[4];  // unused places are 0
};

// The site refuses a setup request it cannot honour with 213 at once, and a package
// its trusted keys do not vouch for with 215, then 205 for consoles that do not
// know 215.
constexpr StateStep kStateOrder[] = {
    {0, {kStateNoIdentity, kStateClosingApplication, kStateSetupFailed, kStatePackageRefused}},
    {kStatePackageRefused, {kStateNoIdentity}},
    {kStateClosingApplication, {kStateApplicationWaitFailed, kStateApplicationEnded}},
    {kStateApplicationEnded, {kStateBackupBegins}},
    {kStateBackupBegins, {kStateBackupFailed, kStateBackupMade}},
    {kStateBackupMade, {kStateSetupBegins}},
    {kStateSetupBegins, {kStateSetupFailed, kStateSetupSucceeded, kStateRestoreFailed}},
    {kStateRestoreFailed, {kStateSetupFailed}},
};

bool mayFollow(int last, int state) {
  for (const StateStep& step : kStateOrder) {
    if (step.after == last) {
      return std::find(std::begin(step.next), std::end(step.next), state) != std::end(step.next);
    }
  }
  return false;  // after an outcome nothing more comes
}

}  // namespace

void PushProgress::beginTransaction() {
  packageSent_ = false;
  sent_.clear();
  unacknowledged_.clear();
}

void PushProgress::fileSent(const CString& name) {
  sent_.emplace_back(name.View());
  ++unacknowledged_[sent_.back()];
}

void PushProgress::fileAcknowledged(const CString& name) {
  const auto waiting = unacknowledged_.find(std::string(name.View()));
  if (waiting != unacknowledged_.end() && waiting->second > 0) {
    --waiting->second;
  }
}

void PushProgress::packageSent() { packageSent_ = true; }

CString PushProgress::unacknowledgedFile() const {
  for (const std::string& name : sent_) {
    if (unacknowledged_.at(name) > 0) {
      return CString(name.c_str());
    }
  }
  return {};
}

bool PushProgress::acceptState(int state) {
  if (broken_ || !setupAsked_ || !mayFollow(lastState_, state)) {
    broken_ = true;
    return false;
  }
  lastState_ = state;
  return true;
}

}  // namespace brisvane
