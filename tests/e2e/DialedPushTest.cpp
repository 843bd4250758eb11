// A push to a site reached by modem: `brisvane console push --dial` on a console
// machine of its own dials through its dial-up service, pushes, and hangs up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleTest.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

constexpr const char* kPassword = "Kv7-tarn-dial-secret";

class DialedPush : public SharedSiteTest {
 protected:
  void SetUp() override {
    SharedSiteTest::SetUp();
    consoleRoot_ = makeTempFolder("console-machine");
    work_ = makeTempFolder("console-work");
    passwordFile_ = work_ + "/dial-password";
    writeHostFile(passwordFile_, std::string(kPassword) + "\n");
    ASSERT_EQ(consoleCommand({"ras", "device", "add", "Standard 56000 bps Modem", "--type", "modem"}).exitCode, 0);
  }
  void TearDown() override {
    removeTree(consoleRoot_);
    removeTree(work_);
    SharedSiteTest::TearDown();
  }

  // The brisvane command on the console's machine, in its work folder.
  ProgramResult consoleCommand(const std::vector<std::string>& arguments, int timeoutMs = 60000) {
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", work_, brisvaneCommand()};
    run.argv.insert(run.argv.end(), arguments.begin(), arguments.end());
    run.environment = {{"BRISVANE_ROOT", consoleRoot_}};
    run.timeoutMs = timeoutMs;
    ProgramResult result = runProgram(run);
    outputs_ += result.out + result.err;
    return result;
  }

  ProgramResult push(const std::string& number) {
    return consoleCommand({"console", "push", "--site", "127.0.0.1:" + std::to_string(site().port()), "--package",
                    sourcePath("examples/package"), "--yes", "--dial", number, "--user", "siteop",
                    "--password-file", passwordFile_});
  }

  void expectNoConnectionUp() {
    const ProgramResult status = consoleCommand({"ras", "status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_NE(status.out.find("connections:\n  (none)"), std::string::npos) << status.out;
  }

  // The password in no output and no file of either machine.
  void expectPasswordNowhere() {
    EXPECT_EQ(outputs_.find(kPassword), std::string::npos) << outputs_;
    EXPECT_EQ(site().output().find(kPassword), std::string::npos);
    for (const std::string& root : {consoleRoot_, machine().root()}) {
      for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (!file.is_regular_file()) continue;
        EXPECT_EQ(readHostFile(file.path().string()).value_or("").find(kPassword), std::string::npos) << file.path();
      }
    }
  }

  std::string consoleRoot_;
  std::string work_;
  std::string passwordFile_;
  std::string outputs_;
};

TEST_F(DialedPush, ThroughALineThatConnectsUpdatesTheSiteAndHangsUp) {
  ASSERT_EQ(consoleCommand({"ras", "line", "5550100", "--answers", "connected", "--after", "50", "--user", "siteop",
                     "--password-file", passwordFile_})
                .exitCode,
            0);
  const ProgramResult pushed = push("5550100");
  EXPECT_EQ(pushed.exitCode, 0) << pushed.out << pushed.err;
  EXPECT_NE(pushed.out.find("console: Connect to remote server successfully! Please wait..."), std::string::npos)
      << pushed.out;
  EXPECT_NE(pushed.out.find("setup succeeded on the site"), std::string::npos) << pushed.out;
  EXPECT_NE(pushed.out.find("console: hung up Tarn Network"), std::string::npos) << pushed.out;
  EXPECT_TRUE(site().waitForLine("site: connection closed"));
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
  expectNoConnectionUp();
  expectPasswordNowhere();
}

TEST_F(DialedPush, ThroughABusyLinePushesNothingAndSaysWhy) {
  ASSERT_EQ(consoleCommand({"ras", "line", "5550100", "--answers", "busy", "--after", "50"}).exitCode, 0);
  const ProgramResult pushed = push("5550100");
  EXPECT_EQ(pushed.exitCode, 3) << pushed.out << pushed.err;
  EXPECT_NE((pushed.out + pushed.err).find("Error: The line is busy."), std::string::npos) << pushed.out << pushed.err;
  EXPECT_NE(pushed.out.find("nothing was pushed: the site could not be dialled"), std::string::npos) << pushed.out;
  EXPECT_EQ(pushed.out.find("connecting to"), std::string::npos) << "no connection to the site was tried";
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
  expectNoConnectionUp();
  expectPasswordNowhere();
}

TEST_F(DialedPush, AWrongPasswordIsRefusedByTheLine) {
  ASSERT_EQ(consoleCommand({"ras", "line", "5550100", "--answers", "connected", "--after", "50", "--user", "siteop",
                     "--password-file", passwordFile_})
                .exitCode,
            0);
  writeHostFile(passwordFile_, "not the password\n");
  const ProgramResult pushed = push("5550100");
  EXPECT_EQ(pushed.exitCode, 3) << pushed.out << pushed.err;
  EXPECT_NE((pushed.out + pushed.err).find("refused the user name and password"), std::string::npos) << pushed.out;
  EXPECT_EQ(machine().installedVersion(), kProductV1Version);
  expectNoConnectionUp();
}

}  // namespace
}  // namespace testsupport
