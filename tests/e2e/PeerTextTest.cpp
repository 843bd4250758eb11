// Text that comes from a site or from the site list file reaches the operator's
// terminal escaped: a hostile VERSION or site name cannot clear the screen, set the
// window title or reverse the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/RunProgram.h"

namespace testsupport {
namespace {

// Clears the screen, sets the title (ended by BEL), and reverses what follows.
const std::string kHostile = "\x1b[2J\x1b]0;owned\x07\xe2\x80\xae";
const std::string kHostileShown = R"(\x1b[2J\x1b]0;owned\x07\xe2\x80\xae)";

void expectNoControlBytes(const ProgramResult& result) {
  for (const std::string* stream : {&result.out, &result.err}) {
    EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
    EXPECT_EQ(stream->find('\x07'), std::string::npos) << *stream;
    EXPECT_EQ(stream->find("\xe2\x80\xae"), std::string::npos) << *stream;
  }
}

// A site whose installed version is a string of terminal controls.
HandPlayedSite::Script hostileVersion() {
  return [](PlainSocket& console) {
    if (HandPlayedSite::readVersionRequest(console)) HandPlayedSite::sendVersion(console, "1.0" + kHostile);
  };
}

TEST(PeerText, ASitesVersionIsShownEscapedByEveryCommandThatShowsIt) {
  const HandPlayedSite site(hostileVersion());
  const HandPlayedSite other(hostileVersion());
  const std::string package = sourcePath("examples/package");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const std::vector<Case> cases = {
      {"status", {"console", "status", "--site", site.address(), "--timeout", "10"}},
      {"dry run", {"console", "push", "--site", site.address(), "--package", package, "--dry-run", "--timeout", "10"}},
      {"push",
       {"console", "push", "--site", site.address(), "--package", package, "--yes", "--timeout", "10", "--retry-for",
        "0"}},
      {"fleet push",
       {"console", "push", "--site", site.address(), "--site", other.address(), "--package", package, "--yes",
        "--timeout", "10", "--retry-for", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConsoleMachine console;
    const ProgramResult result = console.brisvane(c.arguments);
    expectNoControlBytes(result);
    EXPECT_NE((result.out + result.err).find("1.0" + kHostileShown), std::string::npos) << result.out << result.err;
  }
}

TEST(PeerText, SiteListNamesAndDescriptionsAreShownEscaped) {
  const PlainSocket refusing = PlainSocket::boundOnly();
  const ConsoleMachine console;
  const std::string name = "n\x1b[2J";
  ASSERT_EQ(console
                .brisvane({"console", "sites", "add", name, "127.0.0.1:" + std::to_string(refusing.port()),
                           "--description", "depot" + kHostile})
                .exitCode,
            0);
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "plain", "127.0.0.1:" + std::to_string(refusing.port())})
                .exitCode,
            0);

  const ProgramResult listed = console.brisvane({"console", "sites"});
  EXPECT_EQ(listed.exitCode, 0);
  expectNoControlBytes(listed);
  EXPECT_NE(listed.out.find(R"(n\x1b[2J)"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("depot" + kHostileShown), std::string::npos) << listed.out;

  // The fleet push names the site in each of its lines and in its summary.
  const ProgramResult pushed = console.brisvane(
      {"console", "push", "--all-sites", "--package", sourcePath("examples/package"), "--yes", "--timeout", "10",
       "--retry-for", "0"});
  EXPECT_EQ(pushed.exitCode, 3) << pushed.out << pushed.err;
  expectNoControlBytes(pushed);
  EXPECT_NE(pushed.err.find(R"(n\x1b[2J: brisvane console push: the site could not be reached)"), std::string::npos)
      << pushed.err;
}

// A package's file names come from whoever made the folder: the check's words about
// them are escaped too.
TEST(PeerText, APackageFileNameIsShownEscaped) {
  const ConsoleMachine console;
  const PackageFolder package;
  writeHostFile(package.path() + "/data/a" + kHostile + ".dat", "");
  const ProgramResult result =
      console.brisvane({"console", "push", "--site", "127.0.0.1:1", "--package", package.path(), "--yes", "--retry-for", "0"});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  expectNoControlBytes(result);
  EXPECT_NE(result.err.find("a" + kHostileShown + ".dat is empty"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace testsupport
