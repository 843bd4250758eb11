// The site's log as a service's journal or a log file keeps it: every line begins
// with the moment it was written, in UTC; on a terminal the words stand alone. Its
// start line says the version the site answers consoles with.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/PlainSocket.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/RowName.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;
using testsupport::PrintTo;

// The moment a stamp names, none when the line begins with none.
std::optional<system_clock::time_point> stampOf(const std::string& line) {
  static const std::regex stamped(R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})Z site: \S.*$)");
  std::smatch match;
  if (!std::regex_match(line, match, stamped)) return std::nullopt;
  std::tm utc{};
  utc.tm_year = std::stoi(match[1]) - 1900;
  utc.tm_mon = std::stoi(match[2]) - 1;
  utc.tm_mday = std::stoi(match[3]);
  utc.tm_hour = std::stoi(match[4]);
  utc.tm_min = std::stoi(match[5]);
  utc.tm_sec = std::stoi(match[6]);
  return system_clock::from_time_t(::timegm(&utc)) + std::chrono::milliseconds(std::stoi(match[7]));
}

TEST(SiteLog, EveryLineOfALogThatIsNoTerminalBeginsWithItsMomentInUtc) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  const auto before = std::chrono::floor<std::chrono::milliseconds>(system_clock::now());
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(site->stop(), 0);
  const auto after = system_clock::now();

  const auto lines = linesOf(site->output());
  ASSERT_GE(lines.size(), 5u) << site->output();
  std::optional<system_clock::time_point> previous;
  for (const std::string& line : lines) {
    const auto stamp = stampOf(line);
    ASSERT_TRUE(stamp.has_value()) << "a line without its moment: " << line;
    EXPECT_GE(*stamp, before) << line;
    EXPECT_LE(*stamp, after) << line;
    if (previous) {
      EXPECT_GE(*stamp, *previous) << line;
    }
    previous = stamp;
  }
  EXPECT_NE(lines.back().find(" site: stopped"), std::string::npos) << site->output();
}

TEST(SiteLog, OnATerminalTheLinesAreTheWordsAlone) {
  ConsoleMachine machine;  // a machine of its own, nothing installed
  PseudoTerminal terminal;
  ASSERT_TRUE(terminal.ready());
  const unsigned port = PlainSocket::listenOnLoopback().port();
  const pid_t pid = startOnTerminal(machine, {"site", "--port", std::to_string(port)}, terminal.terminalFd());
  ASSERT_GT(pid, 0);

  const bool listening = terminal.waitFor("serving consoles", 60s);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(exitStatusOf(pid), 0) << terminal.output();
  ASSERT_TRUE(listening) << terminal.output();
  const std::string first = "site: listening on port " + std::to_string(port) +
                            ", no version installed (no value \"version\" under HKLM\\software\\vrenko): consoles hear "
                            "\"NOT\" and install here only with --first-install\n";
  EXPECT_TRUE(terminal.output().starts_with(first)) << terminal.output();
}

struct StartLineRow {
  const char* name;
  std::optional<std::string> version;  // none: no version value
  std::string said;                    // what the listening line says after the port
};

class StartLine : public ::testing::TestWithParam<StartLineRow> {};

TEST_P(StartLine, SaysTheVersionTheSiteAnswersConsolesWith) {
  const StartLineRow& row = GetParam();
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  machine.setInstalledVersion(row.version);
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const std::string line = "site: listening on port " + std::to_string(site->port()) + ", " + row.said;
  EXPECT_NE(site->output().find(line + "\n"), std::string::npos) << site->output();
  EXPECT_EQ(site->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StartLine,
    ::testing::Values(StartLineRow{"installed", "1.0.0.0001", "installed version \"1.0.0.0001\""},
                      StartLineRow{"controlCharactersEscaped", "2.0\x1b]0;x\x07", "installed version \"2.0\\x1b]0;x\\x07\""},
                      StartLineRow{"none", std::nullopt,
                                   "no version installed (no value \"version\" under HKLM\\software\\vrenko): "
                                   "consoles hear \"NOT\" and install here only with --first-install"}),
    RowName());

}  // namespace
}  // namespace testsupport
