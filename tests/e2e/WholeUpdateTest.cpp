// A whole update from the console in this process to a site in its own process and
// machine, and the ways it ends without installing the package.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "parse/Parse.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

class WholeUpdate : public SharedSiteTest {
 protected:
  [[nodiscard]] static std::string examplePackage() { return sourcePath("examples/package"); }
  [[nodiscard]] static std::size_t examplePackageFiles() { return readTree(examplePackage()).size(); }

  // The site is as the update found it: version 1 in place, no download folder left.
  // The site deletes the download folder after its last report, so the caller first
  // waits until the site has handled the console's going (endConsole).
  static void expectNothingInstalled(const FileTree& productBefore) {
    EXPECT_EQ(readTree(machine().installedFolder()), productBefore);
    EXPECT_EQ(machine().installedVersion(), kProductV1Version);
    EXPECT_FALSE(machine().hasDownloadFolder());
  }
};

TEST_F(WholeUpdate, InstallsThePackageAndReportsEveryStage) {
  auto application = machine().startApplication();
  ASSERT_NE(application, nullptr);
  ASSERT_EQ(console().usePackage(examplePackage()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), successfulUpdate(examplePackageFiles()));
  // The site's window: 1133, 1143, 1141, in this order.
  EXPECT_TRUE(site().waitForLine("site: console 127.0.0.1 accepted"));
  EXPECT_TRUE(site().waitForLine("site: the running application has ended"));
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  EXPECT_EQ(application->waitForExit(), 0);
  EXPECT_NE(application->output().find("app: closed"), std::string::npos) << application->output();

  // The download folder goes after the last report: once the site has seen the
  // console go, it is gone.
  endConsole();
  EXPECT_EQ(readTree(machine().installedFolder()), productV2Files());
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
  FileTree backup = readTree(machine().backupFolder());
  const auto history = backup.extract("history.dat");
  ASSERT_FALSE(history.empty());
  CParse record;
  record.Decode(CString(history.mapped().c_str()));
  CString backedUp;
  CString when;
  EXPECT_TRUE(record.GetProperty("BACK_VER", backedUp));
  EXPECT_STREQ(backedUp, kProductV1Version);
  EXPECT_TRUE(record.GetProperty("BACK_DATE", when));
  EXPECT_FALSE(when.IsEmpty());
  EXPECT_EQ(backup, productV1Files());
  EXPECT_FALSE(machine().hasDownloadFolder());
}

TEST_F(WholeUpdate, WithoutAnIdentityFileNothingIsInstalled) {
  std::filesystem::remove(machine().installedFolder() + "/data/idFile.dat");
  const FileTree before = readTree(machine().installedFolder());
  ASSERT_EQ(console().usePackage(examplePackage()), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), transferOf(examplePackageFiles()) + states({1329}));
  endConsole();
  expectNothingInstalled(before);
  EXPECT_FALSE(hostExists(machine().backupFolder()));
}

TEST_F(WholeUpdate, AnApplicationThatDoesNotCloseKeepsTheOldProduct) {
  // A site of its own: the wait for the application is made short.
  auto shortWaitSite = machine().startSite({"--app-wait", "1"});
  ASSERT_NE(shortWaitSite, nullptr);
  auto application = machine().startApplication({"--ignore-close"});
  ASSERT_NE(application, nullptr);
  const FileTree before = readTree(machine().installedFolder());
  ASSERT_EQ(console().usePackage(examplePackage()), 0);

  ASSERT_TRUE(console().push(shortWaitSite->port())) << shortWaitSite->output();

  EXPECT_EQ(console().messages(), transferOf(examplePackageFiles()) + states({1330, 1331}));
  EXPECT_TRUE(application->waitForLine("app: ignored the request to close"));
  dropConsole();
  EXPECT_TRUE(shortWaitSite->waitForLine("site: connection closed"));
  expectNothingInstalled(before);
  EXPECT_FALSE(hostExists(machine().backupFolder()));
  EXPECT_EQ(shortWaitSite->stop(), 0);
  EXPECT_EQ(application->stop(), 0);
}

// An application that has stopped handling its messages (here: stopped outright)
// gets no longer than the wait limit to answer the request to close.
TEST_F(WholeUpdate, AnApplicationThatHangsDoesNotHoldTheSite) {
  auto shortWaitSite = machine().startSite({"--app-wait", "1"});
  ASSERT_NE(shortWaitSite, nullptr);
  auto application = machine().startApplication();
  ASSERT_NE(application, nullptr);
  ASSERT_EQ(::kill(application->pid(), SIGSTOP), 0);
  ASSERT_EQ(console().usePackage(examplePackage()), 0);

  EXPECT_TRUE(console().push(shortWaitSite->port())) << shortWaitSite->output();

  EXPECT_EQ(console().messages(), transferOf(examplePackageFiles()) + states({1330, 1331}));
  ::kill(application->pid(), SIGCONT);
  dropConsole();
  EXPECT_TRUE(shortWaitSite->waitForLine("site: connection closed"));
  EXPECT_EQ(shortWaitSite->stop(), 0);
}

// A package whose check passed before FAIL was added to it: the console sends it
// (the files are listed when they are sent) and its setup fails on the site.
class FailingSetup : public WholeUpdate {
 protected:
  void SetUp() override {
    WholeUpdate::SetUp();
    ASSERT_EQ(console().usePackage(package_.path()), 0);
    package_.addFile("FAIL", "this package fails on purpose\n");
  }
  [[nodiscard]] std::size_t packageFiles() const { return package_.fileCount(); }

 private:
  PackageFolder package_;
};

TEST_F(FailingSetup, BringsTheBackupBack) {
  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), transferOf(packageFiles()) + states({1330, 1332, 1333, 1335, 1336, 1337}));
  endConsole();
  // The backup's history record stays in the backup.
  EXPECT_EQ(readTree(machine().installedFolder()), productV1Files());
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
  EXPECT_FALSE(machine().hasDownloadFolder());
}

TEST_F(FailingSetup, ReportsARestoreThatFailed) {
  // The file layer refuses to delete or overwrite a read-only file, so the restore
  // cannot put the backup back over it.
  ASSERT_EQ(::chmod((machine().installedFolder() + "/readme.txt").c_str(), 0444), 0);

  ASSERT_TRUE(console().push(site().port())) << site().output();

  EXPECT_EQ(console().messages(), transferOf(packageFiles()) + states({1330, 1332, 1333, 1335, 1336, 1342, 1337}));
  endConsole();
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
  EXPECT_FALSE(machine().hasDownloadFolder());
}

}  // namespace
}  // namespace testsupport
