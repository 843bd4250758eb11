#pragma once

// What one console's session has delivered to the site: whether a transaction is
// open, the files that arrived whole and the first one that did not, whether the
// package session has ended, and whether setup was asked for. The site runs setup
// only on a package that this session delivered whole, and only once.

#include <set>
#include <string>

#include "platform/text/String.h"
#include "protocol/UpdateMessages.h"

namespace brisvane {

class DeliveredPackage {
 public:
  // A console's session begins: nothing of an earlier one counts.
  void openSession();
  [[nodiscard]] bool sessionOpen() const { return sessionOpen_; }
  // The session ends: everything but an install under way is forgotten.
  void closeSession();
  // A transaction opens (200): what came before it does not count.
  void beginTransaction();
  void fileWritten(const CString& name);
  void fileFailed(const CString& name);
  // The package session ends (202).
  void packageEnded();
  // Setup is asked for (106): whether it may run, and why not. Counts as asked
  // whatever the answer. `file` is the file that did not arrive whole.
  [[nodiscard]] SetupRefusal askSetup(CString& file);
  [[nodiscard]] bool setupAsked() const { return setupAsked_; }
  // Whether setup is running (then nothing else the console sends may change the
  // download folder under it).
  [[nodiscard]] bool installing() const { return installing_; }
  void setInstalling(bool installing) { installing_ = installing; }

 private:
  bool sessionOpen_ = false;
  bool transactionOpen_ = false;
  bool packageEnded_ = false;
  bool setupAsked_ = false;
  bool installing_ = false;
  std::set<std::string> written_;  // lower-cased: the download folder ignores case
  CString firstFailed_;
};

}  // namespace brisvane
