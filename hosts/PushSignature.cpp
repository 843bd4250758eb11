#include "hosts/PushSignature.h"

#include <cstdio>

#include "module/Brisvane.h"

namespace hosts {

bool checkPushedPackage(const std::string& folder, bool& signedPackage) {
  const auto verdict = brisvane::verifyPackage(folder.c_str());
  signedPackage = verdict.signedPackage;
  if (!verdict.signedPackage) {
    std::printf("console: the package is not signed; a site that trusts package keys will refuse it\n");
  } else if (verdict.valid) {
    std::printf("console: the package is signed by %s; all %zu files are as signed\n", verdict.signer->text().c_str(),
                verdict.files);
  } else {
    std::fprintf(stderr, "brisvane console push: the signed package cannot be pushed: %s\n", verdict.why.c_str());
    return false;
  }
  std::fflush(stdout);
  return true;
}

void sayPackageRefused(bool signedPackage) {
  std::printf("console: the site refused the package: %s; nothing was installed\n",
              signedPackage ? "it does not trust the key that signed it, or the files it received are not as signed "
                              "(the site's output says which)"
                            : "the package is not signed, and the site installs only packages signed by a key it trusts");
  std::fflush(stdout);
}

}  // namespace hosts
