#pragma once

// The console's view of one push: the files sent and those the site acknowledged,
// whether the package session has ended and setup was asked for, and the site's
// state reports so far. The console asks for setup only when the site acknowledged
// every file, and believes a state only after it asked for setup and only in the
// order in which a site sends them.

#include <map>
#include <string>
#include <vector>

#include "platform/text/String.h"

namespace brisvane {

class PushProgress {
 public:
  // The transaction opens: nothing of an earlier one counts.
  void beginTransaction();
  void fileSent(const CString& name);
  void fileAcknowledged(const CString& name);
  // Every file was sent and the package session's end with them (202).
  void packageSent();
  // At the site's end of the package session (203): the first file that the site
  // did not acknowledge, empty when it acknowledged them all.
  [[nodiscard]] CString unacknowledgedFile() const;
  [[nodiscard]] bool packageWasSent() const { return packageSent_; }

  void setupAsked() { setupAsked_ = true; }
  [[nodiscard]] bool setupWasAsked() const { return setupAsked_; }
  // A state packet (205 to 218) arrives: whether it may come now. One that may not
  // (before setup was asked for, out of order, after the outcome) is refused and
  // refuses every later one.
  [[nodiscard]] bool acceptState(int state);

 private:
  bool packageSent_ = false;
  bool setupAsked_ = false;
  bool broken_ = false;
  int lastState_ = 0;  // 0: none yet
  std::vector<std::string> sent_;
  std::map<std::string, int> unacknowledged_;
};

}  // namespace brisvane
