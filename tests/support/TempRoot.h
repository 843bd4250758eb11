#pragma once

// A fresh machine root for one test: a new folder under $TMPDIR made the process's
// machine root, and removed again (write bits restored first, so read-only entries
// go too) together with the process's current directory put back as it was.

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class TempRoot {
 public:
  TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  ~TempRoot();

  [[nodiscard]] const std::string& path() const { return path_; }
  // The host folder of a drive: <root>/drives/<letter>.
  [[nodiscard]] std::string drive(char letter = 'c') const;

 private:
  std::string path_;
  std::string savedDirectory_;
};

// A test fixture that gives every test its own machine root.
class MachineRootTest : public ::testing::Test {
 protected:
  [[nodiscard]] const TempRoot& root() const { return root_; }

 private:
  TempRoot root_;
};

// Makes a fresh empty folder under $TMPDIR (or /tmp) and returns its path.
[[nodiscard]] std::string makeTempFolder(const char* prefix);
// Removes a tree, giving back write and search bits first.
void removeTree(const std::string& path);

}  // namespace testsupport
