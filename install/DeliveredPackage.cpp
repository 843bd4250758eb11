#include "install/DeliveredPackage.h"

namespace brisvane {

namespace {

constexpr const char* kSetupProgram = "setup.exe";

std::string folded(const CString& name) {
  CString lower = name;
  lower.MakeLower();
  return std::string(lower.View());
}

}  // namespace

void DeliveredPackage::beginTransaction() {
  transactionOpen_ = true;
  packageEnded_ = false;
  written_.clear();
  firstFailed_.Empty();
}

void DeliveredPackage::fileWritten(const CString& name) { written_.insert(folded(name)); }

void DeliveredPackage::fileFailed(const CString& name) {
  // A later file of the same name does not make the package whole again: what the
  // failed one would have held is lost.
  written_.erase(folded(name));
  if (firstFailed_.IsEmpty()) {
    firstFailed_ = name.IsEmpty() ? CString("(a file without a usable name)") : name;
  }
}

void DeliveredPackage::packageEnded() {
  if (transactionOpen_) {
    packageEnded_ = true;
  }
}

SetupRefusal DeliveredPackage::askSetup(CString& file) {
  if (setupAsked_) {
    return SetupRefusal::Repeated;
  }
  setupAsked_ = true;
  if (!transactionOpen_ || !packageEnded_) {
    return SetupRefusal::NoPackage;
  }
  if (!firstFailed_.IsEmpty()) {
    file = firstFailed_;
    return SetupRefusal::FileNotWhole;
  }
  if (!written_.contains(kSetupProgram)) {
    return SetupRefusal::NoSetupProgram;
  }
  return SetupRefusal::None;
}

void DeliveredPackage::openSession() {
  closeSession();
  sessionOpen_ = true;
}

void DeliveredPackage::closeSession() {
  const bool installing = installing_;
  *this = DeliveredPackage();
  installing_ = installing;
}

}  // namespace brisvane
