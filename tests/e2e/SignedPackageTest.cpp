// Signed packages across processes: a site that trusts a key installs only what
// that key signed, and refuses every other package before anything of the update
// runs; sites and consoles that know nothing of signing go on as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "protocol/UpdateMessages.h"
#include "signing/PackageManifest.h"
#include "signing/PackageSigner.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/support/HostFiles.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using brisvane::PackageSigningKey;
using testsupport::PrintTo;

constexpr UINT kRefusedMessage = 1339;  // state 215

// Running, not ended and not yet reaped either.
bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string ignored;
  std::string state;
  stat >> ignored >> ignored >> state;
  return stat && state != "Z" && state != "X";
}

const PackageSigningKey& trustedKey() {
  static const PackageSigningKey key = *PackageSigningKey::generate();
  return key;
}

const PackageSigningKey& untrustedKey() {
  static const PackageSigningKey key = *PackageSigningKey::generate();
  return key;
}

void sign(const PackageFolder& package, const PackageSigningKey& key) {
  const auto signing = brisvane::signPackage(package.path().c_str(), key);
  ASSERT_TRUE(signing.done) << signing.why;
}

std::string manifestPath(const PackageFolder& package) { return package.path() + "/brisvane.manifest"; }

// The site of this suite trusts trustedKey (stored as an operator would, with the
// registry command), so every case finds it requiring signed packages.
class TrustingSite : public SharedSiteTest {
 protected:
  static void SetUpTestSuite() {
    SharedSiteTest::SetUpTestSuite();
    const auto stored = machine().brisvane({"reg", "add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys",
                                            "/d", trustedKey().publicKey().text(), "/f"});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;
  }

  void expectNothingInstalled(const FileTree& productBefore) {
    EXPECT_EQ(readTree(machine().installedFolder()), productBefore);
    EXPECT_EQ(machine().installedVersion(), kProductV1Version);
    EXPECT_FALSE(machine().hasDownloadFolder());
    EXPECT_FALSE(hostExists(machine().backupFolder()));
  }

  PackageFolder package_;
};

TEST_F(TrustingSite, InstallsAPackageSignedByItsKeyFromAConsoleThatKnowsNothingOfSigning) {
  sign(package_, trustedKey());
  auto application = machine().startApplication();
  ASSERT_NE(application, nullptr);
  ASSERT_EQ(console().usePackage(package_.path()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), successfulUpdate(package_.fileCount()));
  const auto verified = site().waitForLine("site: package signature verified");
  ASSERT_TRUE(verified) << site().output();
  EXPECT_NE(verified->find(trustedKey().publicKey().text()), std::string::npos) << *verified;
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  EXPECT_EQ(application->waitForExit(), 0);
  endConsole();
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
  EXPECT_FALSE(machine().hasDownloadFolder());
}

// A package signed before manifests listed pieces: the site checks it by whole digests.
TEST_F(TrustingSite, InstallsAPackageSignedInTheOldForm) {
  sign(package_, trustedKey());
  std::string why;
  auto manifest = brisvane::PackageManifest::parse(*readHostFile(manifestPath(package_)), why);
  ASSERT_TRUE(manifest.has_value()) << why;
  manifest->pieceSize = 0;
  for (auto& entry : manifest->files) entry.pieces.clear();
  manifest->signature = trustedKey().sign(manifest->signedText());
  writeHostFile(manifestPath(package_), manifest->text());
  ASSERT_EQ(readHostFile(manifestPath(package_))->rfind("BRISVANE_MANIFEST \"1\"", 0), 0u);
  ASSERT_EQ(console().usePackage(package_.path()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), successfulUpdate(package_.fileCount()));
  EXPECT_TRUE(site().waitForLine("site: package signature verified")) << site().output();
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  endConsole();
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
}

struct Breakage {
  const char* name;
  void (*apply)(const PackageFolder& package);  // on a package signed by the trusted key
  const char* siteWords;                        // in the site's line
};

class BrokenPackage : public TrustingSite, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenPackage, IsRefusedWithNothingInstalledAndTheApplicationRunning) {
  sign(package_, trustedKey());
  GetParam().apply(package_);
  auto application = machine().startApplication();
  ASSERT_NE(application, nullptr);
  const FileTree before = readTree(machine().installedFolder());
  ASSERT_EQ(console().usePackage(package_.path()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  // 215 for the consoles that know it, then 205, which every console takes for
  // "nothing installed"; the application is never asked to close.
  EXPECT_EQ(console().messages(), transferOf(package_.fileCount()) + states({kRefusedMessage, 1329}));
  const auto refused = site().waitForLine("site: package refused, nothing installed: ");
  ASSERT_TRUE(refused) << site().output();
  EXPECT_NE(refused->find(GetParam().siteWords), std::string::npos) << *refused;
  endConsole();
  expectNothingInstalled(before);
  EXPECT_TRUE(isRunning(application->pid()));
  EXPECT_EQ(site().output().find("the running application has ended"), std::string::npos);
  EXPECT_EQ(application->stop(), 0);
}

void resignWithVersion(const PackageFolder& package, const char* version) {
  std::string why;
  auto manifest = brisvane::PackageManifest::parse(*readHostFile(manifestPath(package)), why);
  ASSERT_TRUE(manifest.has_value()) << why;
  manifest->version = version;
  manifest->signature = trustedKey().sign(manifest->signedText());
  writeHostFile(manifestPath(package), manifest->text());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BrokenPackage,
    ::testing::Values(
        Breakage{"changed_file", [](const PackageFolder& p) { p.addFile("readme.txt", "changed after signing\n"); },
                 "\"readme.txt\" differs from the signed file"},
        Breakage{"file_added", [](const PackageFolder& p) { p.addFile("extra.txt", "added after signing\n"); },
                 "\"extra.txt\" is not in the manifest"},
        Breakage{"file_missing",
                 [](const PackageFolder& p) {
                   // One its setup can do without, so that the console's check run passes.
                   p.addFile("notes.txt", "signed, then taken away\n");
                   sign(p, trustedKey());
                   std::filesystem::remove(p.path() + "/notes.txt");
                 },
                 "\"notes.txt\" is missing"},
        Breakage{"untrusted_key", [](const PackageFolder& p) { sign(p, untrustedKey()); },
                 "a key this site does not trust"},
        Breakage{"broken_signature",
                 [](const PackageFolder& p) {
                   std::string text = *readHostFile(manifestPath(p));
                   const auto digit = text.find("SIGNATURE \"") + 20;
                   text[digit] = text[digit] == '0' ? '1' : '0';
                   writeHostFile(manifestPath(p), text);
                 },
                 "signature does not verify"},
        Breakage{"version_differs", [](const PackageFolder& p) { resignWithVersion(p, "2.0.0.0009"); },
                 "the manifest's version \"2.0.0.0009\" is not the version file's \"2.0.0.0002\""},
        Breakage{"no_manifest", [](const PackageFolder& p) { std::filesystem::remove(manifestPath(p)); },
                 "the package is not signed"}),
    RowName());

// A site of its own, given a key with --trust, stores it (once) and tells what it
// trusts when it starts; a file without a key keeps it from starting.
TEST_F(TrustingSite, SiteStartedWithTrustStoresAndNamesItsKeys) {
  const std::string folder = makeTempFolder("brisvane-trust");
  const std::string publicFile = folder + "/other.pub";
  const std::string junkFile = folder + "/junk.pub";
  writeHostFile(publicFile, untrustedKey().publicKey().text() + "\n");
  writeHostFile(junkFile, "not a key\n");
  for (int start = 0; start < 2; ++start) {
    auto own = machine().startSite({"--trust", publicFile});
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->waitForLine("site: trusting packages signed by " + trustedKey().publicKey().text()));
    EXPECT_TRUE(own->waitForLine("site: trusting packages signed by " + untrustedKey().publicKey().text()));
    EXPECT_TRUE(own->waitForLine("site: only packages signed by a trusted key are installed"));
    EXPECT_EQ(own->stop(), 0);
  }
  const auto stored = machine().brisvane({"reg", "query", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys"});
  EXPECT_NE(stored.out.find(trustedKey().publicKey().text() + " " + untrustedKey().publicKey().text()),
            std::string::npos) << stored.out;

  const auto refused = machine().brisvane({"site", "--port", "1", "--trust", junkFile});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("holds no public key"), std::string::npos) << refused.err;
  removeTree(folder);
  // The untrusted key goes again, for the cases that follow.
  const auto reset = machine().brisvane({"reg", "add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys",
                                         "/d", trustedKey().publicKey().text(), "/f"});
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
}

// The console as the operator runs it (brisvane console push), on a machine of its own.
class ConsoleCommand : public TrustingSite {
 protected:
  ConsoleCommand() : consoleRoot_(makeTempFolder("brisvane-console")) {}
  ~ConsoleCommand() override { removeTree(consoleRoot_); }

  [[nodiscard]] ProgramResult push() const {
    ProgramRun run;
    run.argv = {brisvaneCommand(), "console", "push", "--site", "127.0.0.1:" + std::to_string(site().port()),
                "--package", package_.path(), "--yes"};
    run.environment = {{"BRISVANE_ROOT", consoleRoot_}};
    run.timeoutMs = static_cast<int>(kPatience.count());
    return runProgram(run);
  }

 private:
  std::string consoleRoot_;
};

TEST_F(ConsoleCommand, SaysThePackageIsSignedAndInstallsIt) {
  sign(package_, trustedKey());
  const auto result = push();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("console: the package is signed by " + trustedKey().publicKey().text()), std::string::npos)
      << result.out;
  EXPECT_TRUE(site().waitForLine("site: package signature verified"));
  EXPECT_TRUE(site().waitForLine("site: connection closed"));
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
}

TEST_F(ConsoleCommand, TellsInWordsThatTheSiteRefusedAnUnsignedPackage) {
  const auto result = push();
  EXPECT_EQ(result.exitCode, 18) << result.out << result.err;
  EXPECT_NE(result.out.find("console: the package is not signed"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("console: the site refused the package: the package is not signed, and the site installs "
                            "only packages signed by a key it trusts; nothing was installed"),
            std::string::npos)
      << result.out;
  EXPECT_TRUE(site().waitForLine("site: connection closed"));
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
}

TEST_F(ConsoleCommand, StopsBeforeConnectingWhenAFileChangedSinceSigning) {
  sign(package_, trustedKey());
  package_.addFile("readme.txt", "changed after signing\n");
  const auto result = push();
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("the signed package cannot be pushed: the package changed since it was signed: "
                            "\"readme.txt\" differs from the signed file"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("connecting"), std::string::npos) << result.out;
}

// A site that trusts no key takes a signed package as it takes any other: the
// manifest is one more file to it.
class UntrustingSite : public SharedSiteTest {};

TEST_F(UntrustingSite, InstallsASignedPackageLikeAnyOther) {
  EXPECT_TRUE(site().waitForLine("site: trusting no package key: unsigned packages are installed")) << site().output();
  PackageFolder package;
  sign(package, trustedKey());
  ASSERT_EQ(console().usePackage(package.path()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), successfulUpdate(package.fileCount()));
  endConsole();
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
  EXPECT_EQ(site().output().find("package signature"), std::string::npos) << site().output();
}

}  // namespace
}  // namespace testsupport
