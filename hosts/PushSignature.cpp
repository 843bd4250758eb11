/*
 * Turns the package check's verdict into a line for the operator and the signature details its
 * caller keeps. Only a signed package that fails the check stops the push; an unsigned one goes on
 * with a notice.
 */
#include "hosts/PushSignature.h"

#include "module/Brisvane.h"

namespace hosts {

bool checkPushedPackage(const std::string& folder, SignedPackage& signing, PushOutput& output) {
  const auto verdict = brisvane::checkPackageForSending(folder.c_str());
  // Filled before the verdict is judged, so the caller has these details even when the result is
  // false.
  signing.packageSigned = verdict.signedPackage;
  signing.manifest = verdict.manifest;
  // Unsigned comes first, so the signer and the reason are read only for a signed package.
  if (!verdict.signedPackage) {
    output.say("console: the package is not signed; a site that trusts package keys will refuse it");
  } else if (verdict.valid) {
    output.say("console: the package is signed by " + verdict.signer->text() + "; all " +
               std::to_string(verdict.files) + " files are as signed by name and size, each checked by its digests "
               "as it is sent");
  } else {
    output.fail("brisvane console push: the signed package cannot be pushed: " + verdict.why);
    return false;
  }
  return true;
}

void sayPackageRefused(PushOutput& output, bool signedPackage) {
  output.say(std::string("console: the site refused the package: ") +
             (signedPackage ? "it does not trust the key that signed it, or the files it received are not as signed "
                              "(the site's output says which)"
                            : "the package is not signed, and the site installs only packages signed by a key it trusts") +
             "; nothing was installed");
}

}  // namespace hosts
