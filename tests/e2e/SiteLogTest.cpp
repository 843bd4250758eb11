// The site's log as a service's journal or a log file keeps it: every line begins
// with the moment it was written, in UTC; on a terminal the words stand alone. Its
// start line says the version the site answers consoles with.

#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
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

// The moment a stamp names ("2027-01-03T10:42:38.550Z site: ..."), none when the
// line does not begin with one and then the words of `who`.
std::optional<system_clock::time_point> stampOf(const std::string& line, std::string_view who = "site: ") {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd.dddZ ";
  if (line.size() <= kShape.size() + who.size() || line.compare(kShape.size(), who.size(), who) != 0) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kShape[i] == 'd' ? !digit : line[i] != kShape[i]) return std::nullopt;
  }
  const auto number = [&line](std::size_t at, std::size_t length) { return std::stoi(line.substr(at, length)); };
  std::tm utc{};
  utc.tm_year = number(0, 4) - 1900;
  utc.tm_mon = number(5, 2) - 1;
  utc.tm_mday = number(8, 2);
  utc.tm_hour = number(11, 2);
  utc.tm_min = number(14, 2);
  utc.tm_sec = number(17, 2);
  return system_clock::from_time_t(::timegm(&utc)) + std::chrono::milliseconds(number(20, 3));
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

TEST(SiteLog, AFailureOnStandardErrorIsStampedToo) {
  SiteMachine machine;
  const PlainSocket taken = PlainSocket::listenOnLoopback();
  const auto before = std::chrono::floor<std::chrono::milliseconds>(system_clock::now());
  const auto result = machine.brisvane({"site", "--port", std::to_string(taken.port())});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  const auto lines = linesOf(result.err);
  ASSERT_EQ(lines.size(), 1u) << result.err;
  const auto stamp = stampOf(lines[0], "brisvane site: cannot listen on port " + std::to_string(taken.port()));
  ASSERT_TRUE(stamp.has_value()) << lines[0];
  EXPECT_GE(*stamp, before) << lines[0];
  EXPECT_LE(*stamp, system_clock::now()) << lines[0];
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
