// `--json` on console push, a fleet push and console status: standard output holds
// one JSON object a line, each event naming its site and state, and a summary
// object last; the exit statuses are those of the words. Every line is parsed by
// a strict parser of the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/JsonText.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/PlainSocket.h"

namespace testsupport {
namespace {

std::set<std::string> statesOf(const std::vector<Members>& objects, const std::string& site) {
  std::set<std::string> states;
  for (const Members& object : objects) {
    if (object.at("type") == "event" && object.at("site") == site) {
      EXPECT_EQ(object.count("time"), 1U);
      states.insert(object.at("state"));
    }
  }
  return states;
}

TEST(JsonOutput, APushWritesItsEventsAndASummaryAsJsonLines) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  const auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const std::string address = "127.0.0.1:" + std::to_string(site->port());
  const ConsoleMachine console;
  const auto result = console.brisvane(
      {"console", "push", "--json", "--site", address, "--package", sourcePath("examples/package"), "--yes"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_FALSE(objects.empty()) << result.out;
  const auto states = statesOf(objects, address);
  for (const char* state : {"connecting", "site-version", "transfer-begins", "file-sent", "all-files-sent",
                            "setup-begins", "setup-succeeded", "outcome"}) {
    EXPECT_EQ(states.count(state), 1U) << state << "\n" << result.out;
  }
  const Members& summary = objects.back();
  EXPECT_EQ(summary.at("type"), "summary");
  EXPECT_EQ(summary.at("status"), "0");
  EXPECT_NE(summary.at("sites").find("\"version_before\":\"1.0.0.0001\""), std::string::npos) << summary.at("sites");
  // The words are still there, on standard error.
  EXPECT_NE(result.err.find("console: setup succeeded on the site"), std::string::npos) << result.err;
  EXPECT_EQ(site->stop(), 0);
}

TEST(JsonOutput, AFleetPushNamesEachSiteAndEndsWithTheFleetsStatus) {
  const PlainSocket refusing = PlainSocket::boundOnly();
  const PlainSocket closing = PlainSocket::boundOnly();
  const std::string first = "127.0.0.1:" + std::to_string(refusing.port());
  const std::string second = "127.0.0.1:" + std::to_string(closing.port());
  const ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--json", "--site", first, "--site", second, "--package",
                                        sourcePath("examples/package"), "--yes", "--retry-for", "0"});
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_FALSE(objects.empty()) << result.out;
  for (const std::string& site : {first, second}) {
    EXPECT_EQ(statesOf(objects, site).count("outcome"), 1U) << site << "\n" << result.out;
  }
  EXPECT_EQ(objects.back().at("type"), "summary");
  EXPECT_EQ(objects.back().at("status"), "3");
  EXPECT_NE(objects.back().at("sites").find("\"address\":\"" + second + "\""), std::string::npos);
  EXPECT_NE(result.err.find("SITE"), std::string::npos) << "the table goes to standard error";
}

TEST(JsonOutput, StatusKeepsAHostileVersionExactAndTheLineValid) {
  const std::string version = std::string("1.0\x1b[2J\"\\\x01", 9) + "\xff";
  const HandPlayedSite site([&version](PlainSocket& peer) {
    if (HandPlayedSite::readVersionRequest(peer)) HandPlayedSite::sendVersion(peer, version);
  });
  const ConsoleMachine console;
  const auto result = console.brisvane({"console", "status", "--json", "--site", site.address()});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  const auto objects = parsedLines(result.out);
  ASSERT_EQ(objects.size(), 3U) << result.out;
  EXPECT_EQ(objects[0].at("state"), "site-version");
  // The byte that is not UTF-8 comes back as the character of its value.
  EXPECT_EQ(objects[0].at("version"), version.substr(0, 9) + "\xc3\xbf");
  EXPECT_EQ(objects[2].at("type"), "summary");
  EXPECT_EQ(objects[2].at("status"), "0");
}

}  // namespace
}  // namespace testsupport
