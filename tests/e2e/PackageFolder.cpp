#include "tests/e2e/PackageFolder.h"

#include <filesystem>

#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace e2e {

namespace fs = std::filesystem;

PackageFolder::PackageFolder() : holder_(testsupport::makeTempFolder("brisvane-package")), path_(holder_ + "/package") {
  fs::copy(sourcePath("examples/package"), path_, fs::copy_options::recursive);
}

PackageFolder::~PackageFolder() { testsupport::removeTree(holder_); }

std::size_t PackageFolder::fileCount() const { return readTree(path_).size(); }

void PackageFolder::setVersion(const std::string& version) const {
  testsupport::writeHostFile(path_ + "/version.txt", version);
}

void PackageFolder::addFile(const std::string& name, const std::string& content) const {
  testsupport::writeHostFile(path_ + "/" + name, content);
}

}  // namespace e2e
