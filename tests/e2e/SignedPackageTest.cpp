// Signed packages across processes: a site that trusts a key installs only what
// that key signed, and refuses every other package before anything of the update
// runs; sites and consoles that know nothing of signing go on as before.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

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

void sign(const PackageFolder& package, const PackageSigningKey& key, brisvane::PackageSigningOptions options = {}) {
  const auto signing = brisvane::signPackage(package.path().c_str(), key, options);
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

  // The site has accepted no package of any key with a signing sequence.
  static void forgetSigningSequences() {
    (void)machine().brisvane({"reg", "delete", "HKLM\\SOFTWARE\\VRENKO\\PORT\\PackageSequences", "/f"});
  }

  // A push that the site refuses before anything of the update runs: 215 and 205,
  // the site's words, nothing installed and the application never asked to close.
  void expectRefused(const char* words) {
    auto application = machine().startApplication();
    ASSERT_NE(application, nullptr);
    const FileTree before = readTree(machine().installedFolder());
    const auto version = machine().installedVersion();
    ASSERT_EQ(console().usePackage(package_.path()), 0);
    ASSERT_TRUE(console().push(site().port())) << site().output();
    EXPECT_EQ(console().messages(), transferOf(package_.fileCount()) + states({kRefusedMessage, 1329}));
    const auto refused = site().waitForLine("site: package refused, nothing installed: ");
    ASSERT_TRUE(refused) << site().output();
    EXPECT_NE(refused->find(words), std::string::npos) << *refused;
    endConsole();
    EXPECT_EQ(readTree(machine().installedFolder()), before);
    EXPECT_EQ(machine().installedVersion(), version);
    EXPECT_FALSE(machine().hasDownloadFolder());
    EXPECT_TRUE(isRunning(application->pid()));
    EXPECT_EQ(application->stop(), 0);
  }

  void expectInstalled() {
    ASSERT_EQ(console().usePackage(package_.path()), 0);
    ASSERT_TRUE(console().push(site().port())) << site().output();
    EXPECT_EQ(console().messages(), successfulUpdate(package_.fileCount()));
    EXPECT_TRUE(site().waitForLine("site: setup succeeded")) << site().output();
    endConsole();
    EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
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
// (Accepted while the site has no signing sequence of its key, as a site has before
// its first sequenced package.)
TEST_F(TrustingSite, InstallsAPackageSignedInTheOldForm) {
  forgetSigningSequences();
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

struct SequenceRow {
  const char* name;
  std::optional<unsigned long long> second;  // none: a manifest of the form before sequences
  const char* refusal;                       // the site's words; null: installed
};

void PrintTo(const SequenceRow& row, std::ostream* out) { *out << row.name; }

class AfterASequencedPackage : public TrustingSite, public ::testing::WithParamInterface<SequenceRow> {};

// Once the site has installed a package of its key signed with sequence 2000, a
// package of that key signed earlier is refused before the application is asked
// to close, and so is one without a sequence; the same or a later one installs.
TEST_P(AfterASequencedPackage, AnOlderSigningIsRefused) {
  forgetSigningSequences();
  sign(package_, trustedKey(), {.sequence = 2000});
  expectInstalled();
  ASSERT_TRUE(machine().reinstallProduct());  // version 1 again, as a replay would find it
  if (GetParam().second) {
    sign(package_, trustedKey(), {.sequence = *GetParam().second});
  } else {
    sign(package_, trustedKey());
    std::string why;
    auto manifest = brisvane::PackageManifest::parse(*readHostFile(manifestPath(package_)), why);
    ASSERT_TRUE(manifest.has_value()) << why;
    manifest->sequence.reset();
    manifest->signature = trustedKey().sign(manifest->signedText());
    writeHostFile(manifestPath(package_), manifest->text());
    ASSERT_EQ(readHostFile(manifestPath(package_))->rfind("BRISVANE_MANIFEST \"2\"", 0), 0u);
  }
  if (GetParam().refusal != nullptr) {
    expectRefused(GetParam().refusal);
  } else {
    expectInstalled();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AfterASequencedPackage,
    ::testing::Values(SequenceRow{"lower", 1999, "signed with sequence 1999, below the 2000 this site has accepted"},
                      SequenceRow{"without_sequence", std::nullopt, "carries no signing sequence"},
                      SequenceRow{"same", 2000, nullptr}, SequenceRow{"higher", 2001, nullptr}),
    RowName());

// The highest sequence lives outside what the backup holds: a failed setup's
// restore of the backup does not lower it, and the site names it at its start.
TEST_F(TrustingSite, TheRestoreOfTheBackupDoesNotLowerTheSigningSequence) {
  forgetSigningSequences();
  ASSERT_EQ(console().usePackage(package_.path()), 0);  // checked before it is marked to fail
  package_.addFile("FAIL", "this package fails on purpose\n");
  sign(package_, trustedKey(), {.sequence = 3000});
  ASSERT_TRUE(console().push(site().port())) << site().output();
  EXPECT_TRUE(site().waitForLine("site: setup failed")) << site().output();
  endConsole();
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);

  auto own = machine().startSite();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->waitForLine("site: trusting packages signed by " + trustedKey().publicKey().text() +
                               " (signing sequence 3000 or higher)"))
      << own->output();
  EXPECT_EQ(own->stop(), 0);

  std::filesystem::remove(package_.path() + "/FAIL");
  sign(package_, trustedKey(), {.sequence = 2999});
  expectRefused("below the 3000 this site has accepted");
}

struct DowngradeRow {
  const char* name;
  bool allowed;  // signed with --allow-downgrade
};

void PrintTo(const DowngradeRow& row, std::ostream* out) { *out << row.name; }

class OverANewerVersion : public TrustingSite, public ::testing::WithParamInterface<DowngradeRow> {};

// A package older than the installed version, the operator having agreed to the
// version question: it installs only when its manifest allows the downgrade.
TEST_P(OverANewerVersion, InstallsOnlyWhenTheManifestAllowsIt) {
  forgetSigningSequences();
  machine().setInstalledVersion("3.0.0.0001");
  sign(package_, trustedKey(), {.allowDowngrade = GetParam().allowed});
  person().answer(IDYES);  // "Site has installed recently version."
  if (GetParam().allowed) {
    expectInstalled();
  } else {
    expectRefused("the package's version 2.0.0.0002 is older than the installed 3.0.0.0001");
  }
  EXPECT_EQ(person().boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Downgrades, OverANewerVersion,
                         ::testing::Values(DowngradeRow{"not_allowed", false}, DowngradeRow{"allowed", true}),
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

// Keys are rotated by trusting the new one and then untrusting the old one; the
// last key is never untrusted, since the site would then install unsigned packages.
TEST_F(TrustingSite, UntrustTakesAKeyOutButNeverTheLast) {
  const std::string folder = makeTempFolder("brisvane-trust");
  const std::string otherFile = folder + "/other.pub";
  const std::string trustedFile = folder + "/trusted.pub";
  writeHostFile(otherFile, untrustedKey().publicKey().text() + "\n");
  writeHostFile(trustedFile, trustedKey().publicKey().text() + "\n");
  {
    auto rotated = machine().startSite({"--trust", otherFile, "--untrust", trustedFile});
    ASSERT_NE(rotated, nullptr);
    EXPECT_TRUE(rotated->waitForLine("site: trusting packages signed by " + untrustedKey().publicKey().text()));
    EXPECT_TRUE(rotated->waitForLine("site: only packages signed by a trusted key are installed"));
    EXPECT_EQ(rotated->stop(), 0);
    EXPECT_EQ(rotated->output().find(trustedKey().publicKey().text()), std::string::npos) << rotated->output();
  }
  const auto last = machine().brisvane({"site", "--port", "1", "--untrust", otherFile});
  EXPECT_EQ(last.exitCode, 1);
  EXPECT_NE(last.err.find("is the only one trusted"), std::string::npos) << last.err;
  const auto stored = machine().brisvane({"reg", "query", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys"});
  EXPECT_NE(stored.out.find(untrustedKey().publicKey().text()), std::string::npos) << stored.out;
  EXPECT_EQ(stored.out.find(trustedKey().publicKey().text()), std::string::npos) << stored.out;
  removeTree(folder);
  // The suite's key again, for the cases that follow.
  const auto reset = machine().brisvane({"reg", "add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys",
                                         "/d", trustedKey().publicKey().text(), "/f"});
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
}

struct ChangedFile {
  const char* name;
  std::size_t size;
};

// A file changed after the console's check, its size kept, is found as it is sent:
// setup is not asked for, and the site, which sees its console go, installs nothing.
class ChangedAfterTheCheck : public TrustingSite, public ::testing::WithParamInterface<ChangedFile> {};

TEST_P(ChangedAfterTheCheck, StopsThePushBeforeSetup) {
  std::string content(GetParam().size, 'x');
  package_.addFile("changing.dat", content);
  sign(package_, trustedKey());
  const auto checked = brisvane::checkPackageForSending(package_.path().c_str());
  ASSERT_TRUE(checked.valid) << checked.why;
  content[content.size() - 2] = 'y';
  package_.addFile("changing.dat", content);
  const FileTree before = readTree(machine().installedFolder());
  ASSERT_EQ(console().usePackage(package_.path()), 0);
  console().useSignedManifest(checked.manifest);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_TRUE(console().received(brisvane::kMsgPackageChanged));
  endConsole();
  EXPECT_EQ(site().output().find("site: backing up"), std::string::npos) << site().output();
  expectNothingInstalled(before);
}

INSTANTIATE_TEST_SUITE_P(Files, ChangedAfterTheCheck,
                         ::testing::Values(ChangedFile{"small", 100},
                                           ChangedFile{"of_many_pieces", 3 * brisvane::kManifestPieceSize + 7}),
                         RowName());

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

// A file of several of the manifest's pieces goes in those pieces: the digests it is
// sent with are the signed ones, for the console's check and for the site's.
TEST_F(ConsoleCommand, InstallsASignedFileOfManyPieces) {
  std::string large(2 * brisvane::kManifestPieceSize + 12345, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  package_.addFile("large.bin", large);
  sign(package_, trustedKey());
  const auto result = push();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(site().waitForLine("site: package signature verified")) << site().output();
  EXPECT_TRUE(site().waitForLine("site: connection closed"));
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
}

// A file whose bytes changed after signing while its size and modification time
// stayed is still found out before any site installs it.
TEST_F(ConsoleCommand, RefusesAFileChangedSinceSigningWithItsSizeAndTimeKept) {
  package_.addFile("readme.txt", "signed as it is\n");
  sign(package_, trustedKey());
  const std::string path = package_.path() + "/readme.txt";
  struct stat signedStatus {};
  ASSERT_EQ(::stat(path.c_str(), &signedStatus), 0);
  writeHostFile(path, "signed as it isn");
  const timespec times[2] = {signedStatus.st_atim, signedStatus.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  const auto result = push();
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("\"readme.txt\" differs from the signed file"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("site installs"), std::string::npos) << result.out;
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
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
