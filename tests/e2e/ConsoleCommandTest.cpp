// The brisvane command as an operator meets it: usage errors, the help's exit
// statuses, the console's checks before it connects, --choose with fixed answers,
// console status and push --dry-run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using Arguments = std::vector<std::string>;
using testsupport::PrintTo;

// The port is bound but nobody listens on it, so a connection over loopback is refused at once,
// and while it is held no other program can start listening there. The socket is made at the first
// call and shared after that, so each test gets the same address.
std::string refusedSite() {
  static const PlainSocket bound = PlainSocket::boundOnly();  // refuses for as long as the suite runs
  return "127.0.0.1:" + std::to_string(bound.port());
}

struct UsageRow {
  const char* name;
  Arguments arguments;
  const char* says;  // in the one line on standard error
};

// Each row gets a fixture of its own, and with it a fresh machine root.
class UsageError : public ::testing::TestWithParam<UsageRow> {
 protected:
  ConsoleMachine console;
};

TEST_P(UsageError, ExitsTwoWithOneLineSayingWhatIsWrongAndWhereHelpIs) {
  const auto result = console.brisvane(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_EQ(result.out, "");
  const auto lines = linesOf(result.err);
  // This one must stop the test: with no line at all, lines[0] below would read past the end.
  ASSERT_EQ(lines.size(), 1u) << result.err;
  EXPECT_NE(lines[0].find(GetParam().says), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("--help"), std::string::npos) << lines[0];
}

// Apart from the mistake it is named for, a row gives a usable command, so the text looked for
// belongs to that mistake. The package "." is the machine's work folder, where commandLine starts
// the program; it exists, unlike /no/such/folder. The port 99999 lies above 65535, the highest
// there is.
INSTANTIATE_TEST_SUITE_P(
    Commands, UsageError,
    ::testing::Values(
        UsageRow{"UnknownOption", {"--bogus"}, "--bogus"},
        UsageRow{"UnknownCommand", {"bogus"}, "bogus"},
        UsageRow{"ConsoleAlone", {"console"}, "brisvane console"},
        UsageRow{"PushWithoutSite", {"console", "push", "--package", "."}, "--site"},
        UsageRow{"PushWithoutPackage", {"console", "push", "--site", "h"}, "--package or --choose"},
        UsageRow{"PortOutOfRange", {"console", "push", "--site", "h:99999", "--package", "."}, "--site"},
        UsageRow{"PortNotANumber", {"console", "push", "--site", "h:x", "--package", "."}, "--site"},
        UsageRow{"MissingPackageFolder", {"console", "push", "--site", "h", "--package", "/no/such/folder"},
                 "--package"},
        UsageRow{"YesAndNo", {"console", "push", "--site", "h", "--package", ".", "--yes", "--no"}, "--yes"},
        UsageRow{"StatusWithoutSite", {"console", "status"}, "--site"},
        UsageRow{"StatusSitesAndAllSites", {"console", "status", "--site", "h", "--all-sites"}, "--site"},
        UsageRow{"JsonWithDial",
                 {"console", "push", "--json", "--site", "127.0.0.1:1", "--package", ".", "--dial", "1", "--user", "u"},
                 "--json: does not go with --dial"},
        UsageRow{"SiteFileLimitZero", {"console", "push", "--site", "h", "--package", ".", "--site-file-limit", "0"},
                 "--site-file-limit"},
        UsageRow{"SitePortZero", {"site", "--port", "0"}, "--port"}),
    RowName{});

// No arguments at all counts as a usage error, so the help goes to standard error with status 2;
// asked for with --help, it goes to standard output with status 0, as the Help rows check.
TEST(BareCommand, PrintsTheHelpToStandardErrorAndExitsTwo) {
  ConsoleMachine console;
  const auto result = console.brisvane({});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("Subcommands:"), std::string::npos) << result.err;
}

// What the help of one command must show; --help is added to the arguments by the test. The check
// goes one way: an option or status that the help shows beyond its row does not fail, so a new one
// has to be added to the row to be covered.
struct HelpRow {
  const char* name;
  Arguments arguments;
  std::vector<int> statuses;
  Arguments options;
};

class Help : public ::testing::TestWithParam<HelpRow> {};

// The statuses each command exits with, from the one table the help is made of.
TEST_P(Help, ListsEveryOptionAndExitStatusOfTheCommand) {
  ConsoleMachine console;
  Arguments arguments = GetParam().arguments;
  arguments.push_back("--help");
  const auto result = console.brisvane(arguments);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The statuses are looked for from this heading on, so that a number in an option's description
  // cannot pass for one.
  const auto table = result.out.find("Exit status:");
  ASSERT_NE(table, std::string::npos) << result.out;
  const std::string statuses = result.out.substr(table);
  for (const int status : GetParam().statuses) {
    char row[16];
    // The number is set right in three places between blanks, so a status matches a whole row of
    // the table: 1 becomes a newline, four blanks, "1" and two blanks, and is not found in the
    // rows of 11 or 130. The longest text has 8 characters, well within the 16.
    std::snprintf(row, sizeof row, "\n  %3d  ", status);
    EXPECT_NE(statuses.find(row), std::string::npos) << "status " << status << " in\n" << statuses;
  }
  for (const auto& option : GetParam().options) {
    EXPECT_NE(result.out.find(option), std::string::npos) << option;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(HelpRow{"Brisvane", {}, {0, 1, 2}, {"--version", "console", "site"}},
                      HelpRow{"Push",
                              {"console", "push"},
                              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 130},
                              {"--site", "--package", "--choose", "--yes", "--no", "--dry-run", "--timeout"}},
                      HelpRow{"Status", {"console", "status"}, {0, 2, 3, 4, 5, 14, 15, 130}, {"--site", "--timeout"}},
                      HelpRow{"Site",
                              {"site"},
                              {0, 1, 2},
                              {"--port", "--allow", "--reset-allow", "--app-wait"}}),
    RowName{});

// The package is checked whole before any connection: the site named refuses
// connections, so a push that got that far would end with status 3.
struct RefusedPackageRow {
  const char* name;
  const char* file;  // below the package folder
  const char* content;
  std::vector<std::string> named;  // in the error
};

class RefusedPackage : public ::testing::TestWithParam<RefusedPackageRow> {};

TEST_P(RefusedPackage, IsRefusedBeforeConnectingNamingTheFiles) {
  ConsoleMachine console;
  PackageFolder package;
  // One file is added to a package that is otherwise in order, so the refusal can be put down to
  // that file.
  writeHostFile(package.path() + "/" + GetParam().file, GetParam().content);
  const auto result = console.brisvane({"console", "push", "--site", refusedSite(), "--package", package.path(), "--yes"});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_EQ(result.out.find("connecting"), std::string::npos) << result.out;
  for (const auto& name : GetParam().named) {
    EXPECT_NE(result.err.find(name), std::string::npos) << name << " in " << result.err;
  }
  EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
}

// The first two rows clash on the name a file arrives under: a folder of its own does not keep two
// files apart, and neither does the case of their letters. The third has content "", a file of no
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Packages, RefusedPackage,
    ::testing::Values(
        RefusedPackageRow{"SameNameInAnotherFolder", "data/readme.txt", "another readme", {"data\\readme.txt", "\\readme.txt", "would both arrive as"}},
        RefusedPackageRow{"SameNameInAnotherCase", "data/README.TXT", "another readme", {"README.TXT", "readme.txt"}},
        RefusedPackageRow{"EmptyFile", "data/empty.dat", "", {"empty.dat", "empty"}}),
    RowName{});

// A file larger than a site takes by default (1 GiB) is refused before anything is
// sent, naming the limit; told that the sites take more, the push goes on to
// connect. The file is sparse: its size costs no disk.
TEST(SiteFileLimit, AFileOverTheSitesLimitIsRefusedBeforeConnecting) {
  ConsoleMachine console;
  PackageFolder package;
  const std::string big = package.path() + "/data/big.dat";
  writeHostFile(big, "x");
  // 3 << 29 is 1610612736, the size in the message below. It lies between the default limit of
  // 1073741824 and the 2000000000 given in the second run, so the same file is refused first and
  // allowed then. The ULL is needed, as the value does not fit a 32-bit int.
  std::filesystem::resize_file(big, 3ULL << 29);  // 1.5 GiB
  const std::vector<std::string> push = {"console", "push", "--site", refusedSite(), "--package", package.path(),
                                         "--yes"};
  const auto refused = console.brisvane(push);
  EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
  EXPECT_EQ(refused.out.find("connecting"), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("big.dat has 1610612736 bytes, more than the largest file a site takes (1073741824 "
                             "bytes, its default)"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("nothing was sent"), std::string::npos) << refused.err;

  // A copy of the first command with options added at its end, so the two runs differ in nothing
  // else. --retry-for is set here because this run does reach the site that refuses.
  std::vector<std::string> told = push;
  told.insert(told.end(), {"--site-file-limit", "2000000000", "--retry-for", "0"});
  const auto allowed = console.brisvane(told);
  EXPECT_EQ(allowed.exitCode, 3) << "it connects, and finds nothing listening\n" << allowed.out << allowed.err;
  EXPECT_NE(allowed.out.find("connecting"), std::string::npos) << allowed.out;
}

// The folder dialog of --choose takes the folder typed on standard input, whatever
// answers the version questions; the end of input cancels it.
struct ChooseRow {
  const char* name;
  const char* answer;
  const char* typed;
  int status;
  const char* says;
};

class ChooseWithFixedAnswer : public ::testing::TestWithParam<ChooseRow> {};

TEST_P(ChooseWithFixedAnswer, TakesTheFolderTyped) {
  ConsoleMachine console;
  // The folder typed as C:\pkg is the one at drives/c/pkg below the machine root. The drive has to
  // be made first: the recursive copy creates pkg itself, but not the folders above it.
  std::filesystem::create_directories(console.driveC());
  std::filesystem::copy(sourcePath("examples/package"), console.driveC() + "/pkg", std::filesystem::copy_options::recursive);
  // The typed text is the program's whole standard input, so an empty one is an end of input at
  // the first read.
  const auto result =
      console.brisvane({"console", "push", "--site", refusedSite(), "--choose", GetParam().answer, "--retry-for", "0"},
                       GetParam().typed);
  EXPECT_EQ(result.exitCode, GetParam().status) << result.out << result.err;
  EXPECT_NE((result.out + result.err).find(GetParam().says), std::string::npos) << result.out << result.err;
}

// Status 3 in the first two rows is the sign of success here: the folder was taken and the package
// passed its check, and then the site refused the connection. With nothing typed the push ends
// with 1, before it has a package to check.
INSTANTIATE_TEST_SUITE_P(
    Answers, ChooseWithFixedAnswer,
    ::testing::Values(ChooseRow{"Yes", "--yes", "C:\\pkg\n", 3, "package version 2.0.0.0002 passed its check"},
                      ChooseRow{"No", "--no", "C:\\pkg\n", 3, "package version 2.0.0.0002 passed its check"},
                      ChooseRow{"NothingTyped", "--yes", "", 1, "no package folder was chosen"}),
    RowName{});

// A site with the product installed, running and waiting for a console. site is declared after
// machine and so is destroyed before it, while the machine it runs on is still there.
class AskingASite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine.installProduct());
    site = machine.startSite();
    ASSERT_NE(site, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there may be no site to stop.
    if (site) {
      EXPECT_EQ(site->stop(), 0) << site->output();
    }
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(site->port()); }
  // Nothing of an update began on the site.
  void expectNothingChanged() {
    EXPECT_EQ(machine.installedVersion(), kProductV1Version);
    EXPECT_FALSE(machine.hasDownloadFolder());
    EXPECT_EQ(site->output().find("backing up"), std::string::npos) << site->output();
  }

  ConsoleMachine console;
  SiteMachine machine;
  std::unique_ptr<SiteProcess> site;
};

TEST_F(AskingASite, StatusTellsTheInstalledVersionAndStartsNoUpdate) {
  const auto result = console.brisvane({"console", "status", "--site", address()});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("not busy; installed version 1.0.0.0001"), std::string::npos) << result.out;
  // Waits until the site is done with the connection, so that the checks below look at what the
  // visit left behind and not at a state in the middle of it.
  EXPECT_TRUE(site->waitForLine("site: connection closed"));
  expectNothingChanged();
}

TEST_F(AskingASite, StatusTellsABusySite) {
  // A bare connection that sends nothing keeps the site occupied. It needs a name to stay open to
  // the end of the test, and the wait for "accepted" makes sure that the site has taken it before
  // the console asks.
  const PlainSocket holder = PlainSocket::connectTo(site->port());
  ASSERT_TRUE(site->waitForLine("accepted"));
  const auto result = console.brisvane({"console", "status", "--site", address()});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
}

TEST_F(AskingASite, DryRunSaysWhatWouldHappenAndSendsNoFile) {
  const auto result =
      console.brisvane({"console", "push", "--site", address(), "--package", sourcePath("examples/package"), "--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("would install version 2.0.0.0002 over 1.0.0.0001"), std::string::npos) << result.out;
  // This looks at the console's side, and expectNothingChanged below at the site's: neither may
  // show a sign of a transfer.
  EXPECT_EQ(result.out.find("sending"), std::string::npos) << result.out;
  EXPECT_TRUE(site->waitForLine("site: connection closed"));
  expectNothingChanged();
}

TEST_F(AskingASite, DryRunOfTheInstalledVersionHasNothingToDo) {
  // The version changes while the site is already running, since SetUp started it. The test thus
  // also needs the site to look the version up when it is asked, not once at its start.
  machine.setInstalledVersion("2.0.0.0002");
  const auto result =
      console.brisvane({"console", "push", "--site", address(), "--package", sourcePath("examples/package"), "--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("nothing to do"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("the site has version 2.0.0.0002 installed; the package is version 2.0.0.0002"),
            std::string::npos)
      << result.out;
}

TEST(ConsoleNotAllowed, IsToldApartFromASiteThatClosesMidUpdate) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite({"--allow", "10.9.9.9"});
  ASSERT_NE(site, nullptr);
  ConsoleMachine console;
  const std::string address = "127.0.0.1:" + std::to_string(site->port());
  // Both commands go to the same running site, so the second also shows that turning a console
  // away does not end the site. The type is written out for each entry because a loop over bare
  // nested braces has no type to deduce.
  for (const Arguments& arguments :
       {Arguments{"console", "status", "--site", address},
        Arguments{"console", "push", "--site", address, "--package", sourcePath("examples/package"), "--yes"}}) {
    const auto result = console.brisvane(arguments);
    EXPECT_EQ(result.exitCode, 15) << result.out << result.err;
    EXPECT_NE(result.err.find("not on its allow list"), std::string::npos) << result.err;
    // The line "connecting" may well be there and does not match; what must not appear is
    // "connected", as the site turned the console away.
    EXPECT_EQ(result.out.find("connected"), std::string::npos) << result.out;
  }
  EXPECT_EQ(site->stop(), 0);
  EXPECT_EQ(machine.installedVersion(), kProductV1Version);
}

TEST(ConsoleBusySite, IsNotCalledConnected) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  // The site's one place is taken before the push starts, so the console's own connection is
  // answered with busy. It is still held when the site is stopped below, and an open connection
  // must not keep the site from ending with status 0.
  const PlainSocket holder = PlainSocket::connectTo(site->port());
  ASSERT_TRUE(site->waitForLine("accepted"));
  ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--site", "127.0.0.1:" + std::to_string(site->port()),
                                        "--package", sourcePath("examples/package"), "--yes", "--retry-for", "0"});
  EXPECT_EQ(result.exitCode, 4) << result.out << result.err;
  EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("connected"), std::string::npos) << result.out;
  EXPECT_EQ(site->stop(), 0);
}

TEST(ConsoleUnreachableSite, SaysWhy) {
  ConsoleMachine console;
  const auto result = console.brisvane({"console", "status", "--site", refusedSite()});
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  // Status 3 tells that no connection came about; the reason, here a refusal and not a time-out,
  // has to be in the message.
  EXPECT_NE(result.err.find("refused"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace testsupport
