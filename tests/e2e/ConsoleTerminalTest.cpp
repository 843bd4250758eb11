// The console on a terminal: its progress lines fit the terminal's width (also
// after a resize), the package's total line is there, and Ctrl-C leaves no
// progress line behind, says what it interrupted and ends with status 130. The
// site is played by hand and reads nothing of the files, so the transfer stays
// under way for as long as the test needs. A fleet push asks the person at the
// terminal each site's question under the site's name.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PacketWire.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/PseudoTerminal.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

void setWidth(int fd, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ASSERT_EQ(::ioctl(fd, TIOCSWINSZ, &size), 0);
}

// The progress rows the terminal shows for some output (the console's own lines
// begin with "console:", the progress lines with blanks): cut at line ends and
// carriage returns, with the control sequences taken out.
std::vector<std::string> progressRowsOf(const std::string& output) {
  std::vector<std::string> rows(1);
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\033') {
      while (++i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]))) {
      }
    } else if (c == '\n' || c == '\r') {
      rows.emplace_back();
    } else {
      rows.back() += c;
    }
  }
  std::erase_if(rows, [](const std::string& row) { return !row.starts_with("  "); });
  return rows;
}

TEST(ConsoleOnATerminal, ProgressFitsTheWidthAndCtrlCLeavesNoBarBehind) {
  ConsoleMachine console;
  PackageFolder package;
  package.addFile("aaa-big.dat", std::string(32 << 20, 'x'));
  StalledSite site;
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  setWidth(terminal.terminalFd(), 60);
  const pid_t pid = startOnTerminal(console,
                                    {"console", "push", "--site", "127.0.0.1:" + std::to_string(site.port()),
                                     "--package", package.path(), "--yes"},
                                    terminal.terminalFd());
  ASSERT_GT(pid, 0);
  site.answerUntilTheTransfer();
  ASSERT_TRUE(terminal.waitFor("package: ", 60s)) << terminal.output();
  const auto drawn = progressRowsOf(terminal.output());
  ASSERT_GE(drawn.size(), 2u) << terminal.output();
  for (const auto& row : drawn) EXPECT_LT(row.size(), 60u) << row;

  // Narrower: the next redraws fit the new width.
  const std::size_t before = terminal.output().size();
  setWidth(terminal.terminalFd(), 40);
  ASSERT_TRUE(terminal.waitFor("package: ", 60s)) << terminal.output();
  ASSERT_TRUE(terminal.waitFor("package: ", 60s)) << terminal.output();
  for (const auto& row : progressRowsOf(terminal.output().substr(before))) EXPECT_LT(row.size(), 40u) << row;

  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(exitStatusOf(pid), 130);
  terminal.waitFor("interrupted", 10s);
  const std::string& output = terminal.output();
  const auto cleared = output.rfind("\033[J");
  ASSERT_NE(cleared, std::string::npos) << output;
  const std::string after = output.substr(cleared);
  EXPECT_EQ(after.find("package: "), std::string::npos) << "a bar was left behind: " << after;
  EXPECT_NE(after.find("interrupted while sending"), std::string::npos) << after;
}

// A fleet push's questions put to the person at the terminal: each names its site on
// its lines, and the answer goes to the site that asked.
TEST(ConsoleOnATerminal, EachSitesQuestionNamesItsSiteAndTheAnswerGoesThere) {
  SiteMachine north, south;
  std::unique_ptr<SiteProcess> sites[2];
  for (int i = 0; i < 2; ++i) {
    SiteMachine& machine = i == 0 ? north : south;
    ASSERT_TRUE(machine.installProduct());
    machine.setInstalledVersion("2.0.0.0002");
    sites[i] = machine.startSite();
    ASSERT_NE(sites[i], nullptr);
  }
  ConsoleMachine console;
  for (int i = 0; i < 2; ++i) {
    const auto added = console.brisvane(
        {"console", "sites", "add", i == 0 ? "north" : "south", "127.0.0.1:" + std::to_string(sites[i]->port())});
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  const pid_t pid = startOnTerminal(
      console, {"console", "push", "--package", sourcePath("examples/package"), "--all-sites"}, terminal.terminalFd(),
      true);
  ASSERT_GT(pid, 0);

  std::vector<std::string> asked;
  for (int question = 0; question < 2; ++question) {
    ASSERT_TRUE(terminal.waitFor("(y/n) ", 60s)) << terminal.output();
    // The other site waits for its turn: the last box shown is the one asking.
    const std::string& shown = terminal.output();
    const auto caption = shown.rfind(": Select\n");
    ASSERT_NE(caption, std::string::npos) << shown;
    const auto start = shown.rfind('\n', caption) + 1;
    const std::string name = shown.substr(start, caption - start);
    ASSERT_TRUE(name == "north" || name == "south") << shown;
    const std::string box = ": Select\n" + name + ": Site has installed same version.\n" + name +
                            ": Are you continue?\n" + name +
                            ": (the site has version 2.0.0.0002 installed; the package is version 2.0.0.0002)\n";
    EXPECT_EQ(shown.substr(caption, box.size()), box);
    asked.push_back(name);
    terminal.type(name == "north" ? "y\n" : "n\n");
  }
  EXPECT_NE(asked[0], asked[1]);
  EXPECT_EQ(exitStatusOf(pid), 6) << terminal.output();
  EXPECT_TRUE(terminal.waitFor("\nnorth ", 10s) && terminal.waitFor("the site installed the update", 10s))
      << terminal.output();
  EXPECT_TRUE(terminal.waitFor("\nsouth ", 10s) && terminal.waitFor("the update was declined", 10s))
      << terminal.output();
}

}  // namespace
}  // namespace testsupport
