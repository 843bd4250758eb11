#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/ResultCodes.h"
#include "package/PackageManager.h"
#include "platform/registry/Registry.h"
#include "tests/package/PackageTesting.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TestPackage;
using testsupport::readHostFile;

const std::string kExamples = std::string(BRISVANE_SOURCE_DIR) + "/examples";
const std::string kPackage = kExamples + "/package";
constexpr const char* kInstalledFolder = "Program Files/Talven";
// What version 2 installs, relative to the product's folder.
const std::vector<std::string> kInstalledFiles{"talven.conf", "readme.txt", "data/idFile.dat", "data/colors.dat",
                                               "data/maps.dat"};

// Gives nothing when the key or value is missing, when the type is not REG_SZ, or when the data
// exceeds 256 bytes, since the query then fails.
std::optional<std::string> registryText(const char* key, const char* name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return std::nullopt;
  std::array<BYTE, 256> data{};
  DWORD size = data.size();
  DWORD type = 0;
  const LONG read = RegQueryValueExA(handle, name, nullptr, &type, data.data(), &size);
  RegCloseKey(handle);
  if (read != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  // Reads up to the first NUL; the buffer starts zeroed, so shorter data stored without one still
  // ends properly.
  return std::string(reinterpret_cast<const char*>(data.data()));
}

std::optional<std::string> installedVersion() { return registryText("software\\vrenko", "version"); }

// A machine with version 1 of the example product installed by its own installer,
// and the brisvane command of this build first on PATH for the setup programs.
class ExamplePackageTest : public testsupport::PackageTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the installer below needs its root folder.
    PackageTest::SetUp();
    const char* path = std::getenv("PATH");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. An unset
    // PATH is kept apart from an empty one so that TearDown can restore either.
    savedPath_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
    setPath(std::string(BRISVANE_BINARY_DIR) + "/bin:" + savedPath_.value_or("/usr/bin:/bin"));

    // BRISVANE_ROOT points the installer at this test's own root. The assertions that follow make
    // sure version 1 is really there, or a later "still version 1" check would prove nothing.
    const auto installed = testsupport::runProgram(
        {.argv = {kExamples + "/product-v1/install.sh", testsupport::brisvaneBinary()},
         .environment = {{"BRISVANE_ROOT", root().path()}}});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    ASSERT_EQ(installedVersion(), "1.0.0.0001");
    ASSERT_EQ(registryText("software\\Microsoft\\Windows\\currentVersion\\Uninstall\\TALVENHOST", "InstalledPath"),
              "C:\\Program Files\\Talven");
    ASSERT_EQ(readHostFile(installed_("data/idFile.dat")),
              readHostFile(kExamples + "/product-v1/files/data/idFile.dat"));
  }
  void TearDown() override {
    if (savedPath_) {
      setPath(*savedPath_);
    } else {
      unsetenv("PATH");
    }
  }

  static void setPath(const std::string& path) { setenv("PATH", path.c_str(), 1); }

  [[nodiscard]] std::string installed_(const std::string& file) const {
    return host(std::string(kInstalledFolder) + "/" + file);
  }
  void expectVersion2Installed() const {
    for (const std::string& file : kInstalledFiles) {
      const auto content = readHostFile(installed_(file));
      // Checked first because two unreadable files would both give an empty optional and compare
      // as equal.
      ASSERT_TRUE(content) << file;
      EXPECT_EQ(content, readHostFile(kPackage + "/" + file)) << file;
    }
    EXPECT_EQ(installedVersion(), "2.0.0.0002");
  }
  void expectVersion1Installed() const {
    EXPECT_EQ(readHostFile(installed_("data/maps.dat")), readHostFile(kExamples + "/product-v1/files/data/maps.dat"));
    EXPECT_EQ(installedVersion(), "1.0.0.0001");
  }

  // The package as a site receives it: every file by its bare name in one folder.
  void copyFlat(const std::string& below) const {
    fs::create_directories(host(below));
    for (const auto& entry : fs::recursive_directory_iterator(kPackage)) {
      // Folders are dropped, so data/maps.dat becomes maps.dat. The names must be unique across
      // the package: copy_file throws when the target already exists.
      if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(host(below)) / entry.path().filename());
    }
  }

  TestPackage manager;

 private:
  std::optional<std::string> savedPath_;
};

TEST_F(ExamplePackageTest, PassesItsCheckWithoutInstallingAnything) {
  EXPECT_EQ(manager.SetPackage(kPackage.c_str(), 1), brisvane::kOk);
  EXPECT_EQ(manager.IsRightPackage(), 1);
  EXPECT_EQ(manager.GetVersion(), "2.0.0.0002");
  // The check run does execute the setup program, so this confirms that it changed neither the
  // compared file nor the version.
  expectVersion1Installed();
}

TEST_F(ExamplePackageTest, InstallsOverVersion1FromItsOwnFolder) {
  ASSERT_EQ(manager.SetPackage(kPackage.c_str(), 1), brisvane::kOk);
  EXPECT_EQ(manager.RunUpdate(), brisvane::kOk);
  expectVersion2Installed();
}

TEST_F(ExamplePackageTest, InstallsFromAFlatDownloadFolder) {
  copyFlat("TmpDown");
  // The folder is given with a trailing backslash here and without one in the other tests; both
  // forms must work.
  ASSERT_EQ(manager.SetPackage("C:\\TmpDown\\", 0), brisvane::kOk);
  EXPECT_EQ(manager.GetVersion(), "2.0.0.0002");
  EXPECT_EQ(manager.RunUpdate(), brisvane::kOk);
  expectVersion2Installed();
  EXPECT_EQ(manager.DeletePackageFiles(), 1);
  EXPECT_FALSE(testsupport::hostExists(host("TmpDown")));
}

TEST_F(ExamplePackageTest, APackageMarkedToFailFailsItsCheckAndItsInstallation) {
  copyFlat("failing");
  // Written after copyFlat, which creates the folder, and before SetPackage, whose check run must
  // already find the marker.
  writeFile("failing/FAIL", "");
  EXPECT_EQ(manager.SetPackage("C:\\failing", 1), brisvane::kSetupFailed);
  EXPECT_EQ(manager.IsRightPackage(), 0);
  // RunUpdate does not rely on the earlier check: it runs despite the cleared flag and reports the
  // setup's own failure.
  EXPECT_EQ(manager.RunUpdate(), brisvane::kSetupFailed);
  expectVersion1Installed();
}

TEST_F(ExamplePackageTest, WithoutTheCommandOnPathTheInstallationFails) {
  // Drops the build's bin folder that SetUp put in front. The check is skipped in the next call,
  // so the failure appears in RunUpdate.
  setPath("/usr/bin:/bin");
  ASSERT_EQ(manager.SetPackage(kPackage.c_str(), 0), brisvane::kOk);
  EXPECT_EQ(manager.RunUpdate(), brisvane::kSetupFailed);
  expectVersion1Installed();
}

}  // namespace
