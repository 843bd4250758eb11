/*
 * Drives one update session from the test's own thread and turns the messages its host window
 * records into a verdict. A package is given to the session first, then a push connects and pumps
 * the thread's messages until the recorded ones hold an outcome or the time limit passes. The free
 * functions build the message lists that tests compare with that record.
 */
#include "tests/e2e/TestConsole.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "platform/sync/KernelObject.h"
#include "platform/window/Pump.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ChildProgram.h"

namespace testsupport {

using namespace brisvane;

TestConsole::TestConsole() {
  session_.SetCommWnd(&window_);
  session_.SetHWnd(window_.m_hWnd);
}

long TestConsole::usePackage(const std::string& folder) {
  // A nonzero code returns here, before the session is given the package.
  if (const long code = package_.SetPackage(folder.c_str(), 1); code != 0) return code;
  return session_.SetPackageManager(&package_);
}

long TestConsole::connect(unsigned port) { return session_.ConnectTo("127.0.0.1", static_cast<int>(port)); }

bool TestConsole::push(unsigned port) {
  // The code from connect is dropped: only the recorded messages decide the result.
  connect(port);
  return pumpUntilOutcome();
}

bool TestConsole::pumpUntil(const std::function<bool()>& done) {
  // What done waits for may already have been recorded, and then nothing is dispatched.
  if (done()) return true;
  platform::PumpOptions options;
  options.done = done;
  options.keepQuit = true;
  const auto limit = static_cast<DWORD>(kPatience.count());
  return platform::pumpMessages(platform::deadlineAfter(limit), options) == platform::PumpResult::Done;
}

bool TestConsole::pumpUntilOutcome() {
  return pumpUntil([this] { return hasOutcome(); });
}

// Scans the whole record, so an outcome stays true once seen, whatever follows it.
bool TestConsole::hasOutcome() const {
  constexpr UINT kState = kMsgUpdateStateOffset;
  static constexpr UINT endings[] = {kState + kStateSetupSucceeded,
                                     kState + kStateSetupFailed,
                                     kState + kStateNoIdentity,
                                     kState + kStateApplicationWaitFailed,
                                     kState + kStateBackupFailed,
                                     kMsgPeerClosed,
                                     kMsgSiteBusy,
                                     kMsgFileNotWritten,
                                     kMsgProtocolError,
                                     kMsgPackageChanged};
  return std::any_of(messages().begin(), messages().end(), [&](const HostMessage& m) {
    // The listed messages end the update whatever their parameters. The three below also occur as
    // progress, so they must match in full: a file ended with 1 goes on, with 0 it is an outcome.
    return std::find(std::begin(endings), std::end(endings), m.message) != std::end(endings) ||
           m == HostMessage{kMsgVersionCheck, 0, kVersionChecked} || m == HostMessage{kMsgFileTransfer, 0, kFileEnded} ||
           m == HostMessage{kMsgConnect, 0, 0};
  });
}

std::vector<HostMessage> operator+(std::vector<HostMessage> first, const std::vector<HostMessage>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<HostMessage> states(std::initializer_list<UINT> messages) {
  std::vector<HostMessage> out;
  for (const UINT message : messages) out.push_back({message, 0, 0});
  return out;
}

// Two files give 3 + 2 * 2 + 1 = 8 messages.
std::vector<HostMessage> transferOf(std::size_t files) {
  std::vector<HostMessage> out = {{kMsgConnect, 1, 0},
                                  {kMsgVersionCheck, 0, kVersionRequested},
                                  {kMsgVersionCheck, 1, kVersionChecked}};
  for (std::size_t i = 0; i < files; ++i) {
    out.push_back({kMsgFileTransfer, 0, kFileBegins});
    out.push_back({kMsgFileTransfer, 1, kFileEnded});
  }
  out.push_back({kMsgAllFilesSent, 0, 0});
  return out;
}

std::vector<HostMessage> successfulUpdate(std::size_t files) {
  return transferOf(files) + states({1330, 1332, 1333, 1335, 1336, 1338});
}

}  // namespace testsupport
