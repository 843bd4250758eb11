#pragma once

// A folder for a cache and folders of packages to keep in it, removed at the end.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "signing/Sha256.h"
#include "tests/support/HostFiles.h"
#include "tests/support/TempRoot.h"

namespace cachetesting {

class CacheFolders : public ::testing::Test {
 protected:
  CacheFolders() : top_(testsupport::makeTempFolder("sitecache")) {}
  ~CacheFolders() override { testsupport::removeTree(top_); }

  [[nodiscard]] std::string cacheFolder() const { return top_ + "/cache"; }

  // A package folder of the given files (name, content), made anew.
  std::string package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = top_ + "/" + name;
    ::mkdir(folder.c_str(), 0755);
    for (const auto& [file, content] : files) testsupport::writeHostFile(folder + "/" + file, content);
    return folder;
  }


 public:
  static brisvane::FileDigest digestOf(const std::string& content) {
    brisvane::Sha256 sha;
    sha.update(content.data(), content.size());
    return {content.size(), sha.finish()};
  }

 protected:
  [[nodiscard]] const std::string& top() const { return top_; }

 private:
  std::string top_;
};

}  // namespace cachetesting
