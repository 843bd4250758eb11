/*
 * Copies the example package into a fresh temporary folder and edits the copy through plain file
 * writes, so the shared example stays unchanged.
 */
#include "tests/e2e/PackageFolder.h"

#include <filesystem>

#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace testsupport {

namespace fs = std::filesystem;

// holder_ must stay declared before path_, which is built from it.
PackageFolder::PackageFolder() : holder_(makeTempFolder("brisvane-package")), path_(holder_ + "/package") {
  fs::copy(sourcePath("examples/package"), path_, fs::copy_options::recursive);
}

// Removing holder_ takes the package beneath it too.
PackageFolder::~PackageFolder() { removeTree(holder_); }

std::size_t PackageFolder::fileCount() const { return readTree(path_).size(); }

void PackageFolder::setVersion(const std::string& version) const {
  writeHostFile(path_ + "/version.txt", version);
}

void PackageFolder::addFile(const std::string& name, const std::string& content) const {
  writeHostFile(path_ + "/" + name, content);
}

}  // namespace testsupport
