#pragma once

// A copy of the example package (examples/package) in a temporary host folder of its
// own, to be changed by a test: another version, a file added.

#include <cstddef>
#include <string>

namespace testsupport {

class PackageFolder {
 public:
  PackageFolder();
  PackageFolder(const PackageFolder&) = delete;
  PackageFolder& operator=(const PackageFolder&) = delete;
  ~PackageFolder();

  [[nodiscard]] const std::string& path() const { return path_; }
  // How many files the console sends for it.
  [[nodiscard]] std::size_t fileCount() const;
  void setVersion(const std::string& version) const;
  // A file at the top of the package; a file named FAIL makes its setup fail. The
  // console refuses to send an empty file, so content should not be empty.
  void addFile(const std::string& name, const std::string& content) const;

 private:
  std::string holder_;
  std::string path_;
};

}  // namespace testsupport
