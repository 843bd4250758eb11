/*
 * Gives a test its own machine root while the object lives, then deletes the folder and restores
 * the working directory.
 */
#include "tests/support/TempRoot.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/fs/MachineRoot.h"

namespace testsupport {
namespace {

std::string currentDirectory() {
  std::error_code error;
  const auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace

TempRoot::TempRoot() : path_(makeTempFolder("brisvane-root")), savedDirectory_(currentDirectory()) {
  platform::setMachineRoot(path_);
}

TempRoot::~TempRoot() {
  // Leaving comes before removal, as the test may have moved into the tree; an empty saved path
  // skips it.
  if (!savedDirectory_.empty() && chdir(savedDirectory_.c_str()) != 0) {
    ADD_FAILURE() << "cannot return to " << savedDirectory_;
  }
  removeTree(path_);
}

std::string TempRoot::drive(char letter) const { return path_ + "/drives/" + letter; }

}  // namespace testsupport
