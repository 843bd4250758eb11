#pragma once

// The folders a command's setup runs work in. A package's setup writes its result
// file ("installerror.txt") into the current folder, so two sites or two consoles
// started from one folder would read each other's results, and a site started from a
// folder it cannot write would always fail. Each works in a folder of its own under
// its machine root instead.

#include <optional>
#include <string>

namespace hosts {

// Makes "<machine root>/site" (mode 0700) the site's current folder: the folder its
// setups run in. Its path, or none (after saying why on standard error).
std::optional<std::string> enterSiteFolder();

// A fresh folder under "<machine root>/console" that is the current folder while the
// object lives, for one check run of a package; removed with what the run left in it,
// and the former current folder restored.
class CheckRunFolder {
 public:
  CheckRunFolder();
  ~CheckRunFolder();
  CheckRunFolder(const CheckRunFolder&) = delete;
  CheckRunFolder& operator=(const CheckRunFolder&) = delete;

  // False when the folder could not be made or entered: the check then runs where the
  // console was started, as before.
  [[nodiscard]] bool entered() const { return !folder_.empty(); }

 private:
  std::string folder_;
  std::string former_;
};

}  // namespace hosts
