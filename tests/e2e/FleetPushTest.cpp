// One console pushing one package to several sites at once: every site gets its own
// session, and those that cannot be reached, are busy or fail hold up none of the
// others.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "signing/PackageKey.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/ServingSite.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/PlainSocket.h"

namespace testsupport {
namespace {

// The summary's row of a site: the line that begins with its name.
std::string summaryRow(const std::string& out, const std::string& name) {
  for (const std::string& line : linesOf(out)) {
    if (line.starts_with(name + " ") && line.find("  ") != std::string::npos && line.find(": ") == std::string::npos) {
      return line;
    }
  }
  return {};
}

// Every line of a fleet push is the fleet's own or a site's, under that site's name:
// the package check before the sites start, the sites' lines, then the summary, one
// row a site. Standard error holds sites' lines only.
void expectEveryLineNamesItsSite(const ProgramResult& result, const std::vector<std::string>& names) {
  const auto ofASite = [&](const std::string& line) {
    for (const std::string& name : names) {
      if (line.starts_with(name + ": ")) return true;
    }
    return false;
  };
  const std::vector<std::string> out = linesOf(result.out);
  // One index walks through all the parts of the output, each loop starting where the one before
  // it stopped, so the order of the parts is checked as well as their lines.
  std::size_t i = 0;
  for (; i < out.size() && !out[i].starts_with("console: pushing to "); ++i) {
    EXPECT_TRUE(out[i].starts_with("console: ")) << "the package check's line " << out[i];
  }
  // Without the "pushing to" line there is nothing to index below. A failed ASSERT leaves this
  // helper only; the calling test goes on.
  ASSERT_LT(i, out.size()) << result.out;
  for (++i; i < out.size() && !out[i].empty(); ++i) {
    EXPECT_TRUE(ofASite(out[i])) << "a line of no site: \"" << out[i] << "\"\n" << result.out;
  }
  ASSERT_EQ(out.size(), i + 2 + names.size()) << "a blank line, the summary's head and a row a site\n" << result.out;
  EXPECT_TRUE(out[i + 1].starts_with("SITE ")) << out[i + 1];
  for (const std::string& line : linesOf(result.err)) {
    EXPECT_TRUE(ofASite(line)) << "a line of no site: \"" << line << "\"\n" << result.err;
  }
}

// Counts matches that do not overlap, as the search goes on behind each one. `part` must not be
// empty: an empty text is found at the same place again and the loop would not end.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(FleetPush, TheGoodSitesInstallWhileOthersAreUnreachableBusyOrFailing) {
  ServingSite good1, busy, failing, good2;
  for (const ServingSite* site : {&good1, &busy, &failing, &good2}) ASSERT_NE(site->process, nullptr);
  // Busy: a console that connected first and is being served.
  const PlainSocket first = PlainSocket::connectTo(busy.process->port());
  ASSERT_TRUE(busy.process->waitForLine("accepted"));
  // Failing: the product holds a folder where the package's setup copies a file.
  const std::string conf = failing.breakSetup();
  const PlainSocket refusing = PlainSocket::boundOnly();
  const std::string unreachable = "127.0.0.1:" + std::to_string(refusing.port());

  ConsoleMachine console;
  // Two sites go by a list name and the other three by address, so both ways of naming a site are
  // checked in the output prefixes and in the summary rows.
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "good1", good1.address()}).exitCode, 0);
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "failing", failing.address()}).exitCode, 0);
  // Five sites with --parallel 4 leave one waiting until another is done, so a site that never
  // freed its place would show here.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--parallel", "4", "--site", "good1", "--site", busy.address(), "--site",
                                        "failing", "--site", unreachable, "--site", good2.address(), "--retry-for",
                                        "0"});

  // The order of the --site options decides the status: good1 installed, and the busy site comes
  // next, so its 4 wins over whatever the failing and unreachable sites, named later, ended with.
  EXPECT_EQ(result.exitCode, 4) << "the first site named that did not install was busy\n" << result.out << result.err;
  EXPECT_NE(summaryRow(result.out, "good1").find("installed"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, good2.address()).find("installed"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, busy.address()).find("busy"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, "failing").find("setup did not complete on the site (it failed, or the site was stopped); its backup was restored"),
            std::string::npos)
      << result.out;
  EXPECT_NE(summaryRow(result.out, unreachable).find("could not be reached"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, "good1").find(kProductV1Version), std::string::npos) << "the version before";
  // Each site's lines carry its name.
  EXPECT_NE(result.out.find("good1: console: setup succeeded on the site"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(unreachable + ": brisvane console push: the site could not be reached"),
            std::string::npos)
      << result.err;

  // The versions are read from the sites' machines and not from the console's output, so a wrong
  // report cannot pass for an install.
  EXPECT_EQ(good1.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(good2.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(busy.machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(failing.machine.installedVersion(), kProductV1Version);
  EXPECT_TRUE(std::filesystem::is_directory(conf + "/talven.conf")) << "the failing site's product was restored";
  expectEveryLineNamesItsSite(result, {"good1", busy.address(), "failing", unreachable, good2.address()});
}

TEST(FleetPush, EachSiteThatTrustsAKeyRefusesAnUnsignedPackageUnderItsOwnName) {
  // Only the public half is kept, and nothing in this test signs the package, so both sites have a
  // key to check against and no signature that could match it.
  const std::string key = brisvane::PackageSigningKey::generate()->publicKey().text();
  ServingSite north(key), south(key);
  ASSERT_NE(north.process, nullptr);
  ASSERT_NE(south.process, nullptr);
  ConsoleMachine console;
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "north", north.address()}).exitCode, 0);
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "south", south.address()}).exitCode, 0);

  // --all-sites takes its targets from the console's list, which is why both sites were added to
  // it above.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--all-sites"});

  EXPECT_EQ(result.exitCode, 18) << result.out << result.err;
  const std::string refusal =
      "console: the site refused the package: the package is not signed, and the site installs only packages "
      "signed by a key it trusts; nothing was installed\n";
  // The refusal text begins with "console: " and so matches with or without a site's prefix. Two
  // matches in all, one of them behind "north: " and one behind "south: ", leave no room for a
  // copy that names no site.
  EXPECT_EQ(countOf(result.out, refusal), 2u) << result.out;
  EXPECT_EQ(countOf(result.out, "north: " + refusal), 1u) << result.out;
  EXPECT_EQ(countOf(result.out, "south: " + refusal), 1u) << result.out;
  expectEveryLineNamesItsSite(result, {"north", "south"});
  EXPECT_EQ(north.machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(south.machine.installedVersion(), kProductV1Version);
}

// Nobody at the terminal: each site's question is answered no, and told, under the
// site's name.
TEST(FleetPush, NobodyAtTheTerminalDeclinesEachSitesQuestionUnderItsName) {
  ServingSite north, south;
  ASSERT_NE(north.process, nullptr);
  ASSERT_NE(south.process, nullptr);
  // Both sites get the package's own version, as it is the same-version question that this test
  // needs asked.
  north.machine.setInstalledVersion("2.0.0.0002");
  south.machine.setInstalledVersion("2.0.0.0002");
  ConsoleMachine console;

  // Neither --yes nor --no is given, so the answer cannot come from the options.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--site",
                                        north.address(), "--site", south.address()});

  EXPECT_EQ(result.exitCode, 6) << result.out << result.err;
  for (const std::string& site : {north.address(), south.address()}) {
    // The question and its answer have to stand on one line, ending in "-> no", so that lines of
    // two sites printed at the same time cannot mix them up.
    EXPECT_NE(result.out.find(site + ": console: question: Site has installed same version. Are you continue? (the "
                                     "site has version 2.0.0.0002 installed; the package is version 2.0.0.0002) -> no\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(site + ": console: version check stopped: the update was declined"), std::string::npos)
        << result.out;
  }
  expectEveryLineNamesItsSite(result, {north.address(), south.address()});
}

// Each site's push has its own time-out: one that passed at a site does not end
// the push to the next site on the same thread.
TEST(FleetPush, ATimeOutAtOneSiteLeavesTheNextSitesPushItsOwn) {
  const PlainSocket silent = PlainSocket::listenOnLoopback();  // accepts, and never answers
  const PlainSocket refusing = PlainSocket::boundOnly();
  const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
  const std::string unreachable = "127.0.0.1:" + std::to_string(refusing.port());
  ConsoleMachine console;

  // --parallel 1 puts the unreachable site after the quiet one on the same thread, by which time
  // the quiet site's time-out has passed. If that state were carried over, the second site would
  // report a time-out instead of the refused connection expected below.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--parallel", "1", "--timeout", "1", "--site", quiet, "--site", unreachable,
                                        "--retry-for", "0"});

  // 14 belongs to the quiet site, the first one named; the refused connection of the second does
  // not change it.
  EXPECT_EQ(result.exitCode, 14) << result.out << result.err;
  EXPECT_NE(summaryRow(result.out, quiet).find("the time-out passed"), std::string::npos) << result.out;
  EXPECT_NE(result.err.find(unreachable + ": brisvane console push: the site could not be reached: the connection "
                                          "was refused"),
            std::string::npos)
      << result.err;
  expectEveryLineNamesItsSite(result, {quiet, unreachable});
}

// The time-out counts for each site from its own start: a site that used the whole
// of it leaves the next site on the same thread a whole time-out of its own.
TEST(FleetPush, EachSitesTimeOutCountsFromItsOwnStart) {
  const PlainSocket silent = PlainSocket::listenOnLoopback();  // accepts, and never answers
  const std::string quiet = "127.0.0.1:" + std::to_string(silent.port());
  ServingSite good;
  ASSERT_NE(good.process, nullptr);
  ConsoleMachine console;

  // The quiet site is named first and uses up its whole time-out before the good one starts. With
  // one clock for the whole push, nothing would be left for the install. The value also has to be
  // long enough for a complete install, since the good site is held to it too; the 1 of the test
  // above would be tight.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--parallel", "1", "--timeout", "8", "--site", quiet, "--site",
                                        good.address(), "--retry-for", "0"});

  // The push still ends with the quiet site's status, although the site after it installed.
  EXPECT_EQ(result.exitCode, 14) << result.out << result.err;
  EXPECT_NE(summaryRow(result.out, quiet).find("the time-out passed"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, good.address()).find("installed"), std::string::npos) << result.out;
  EXPECT_EQ(good.machine.installedVersion(), "2.0.0.0002");
}

// A site named twice, by its list name and by its address, gets one push.
TEST(FleetPush, ASiteNamedTwiceIsPushedOnce) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  ConsoleMachine console;
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "north", site.address()}).exitCode, 0);

  // The name, the address and the name again all lead to one site, so duplicates are covered both
  // as the same text and as different texts for the same address.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--yes",
                                        "--site", "north", "--site", site.address(), "--site", "north"});

  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("console: pushing to 1 sites"), std::string::npos) << result.out;
  // The count in the heading alone would not show a second session; a single "connecting to "
  // does.
  EXPECT_EQ(countOf(result.out, "connecting to "), 1u) << result.out;
  // The row carries the list name and not the address, although both were given.
  EXPECT_NE(summaryRow(result.out, "north").find("installed"), std::string::npos) << result.out;
  EXPECT_EQ(site.machine.installedVersion(), "2.0.0.0002");
}

// --dry-run asks every site its version and says what the push would do; nothing is sent.
TEST(FleetPush, ADryRunAsksEverySiteAndInstallsNothing) {
  ServingSite first, second;
  for (const ServingSite* site : {&first, &second}) ASSERT_NE(site->process, nullptr);
  ConsoleMachine console;

  // No --yes is needed: the run ends with status 0 without an answer from anyone.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--dry-run",
                                        "--site", first.address(), "--site", second.address()});

  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  for (const ServingSite* site : {&first, &second}) {
    EXPECT_NE(result.out.find(site->address() + ": console: dry run: the push would install version"),
              std::string::npos)
        << result.out;
    // Checked on the machine itself, since the console's "would install" line says nothing about
    // what the site did.
    EXPECT_EQ(site->machine.installedVersion(), kProductV1Version);
  }
  // The two leading spaces are the gap between columns, which ties the match to the summary's rows
  // and keeps the sites' own lines out of the count.
  EXPECT_EQ(countOf(result.out, "  --dry-run: the check passed and the site answered"), 2u) << "a row a site\n"
                                                                                           << result.out;
  expectEveryLineNamesItsSite(result, {first.address(), second.address()});
}

// A staged rollout over six sites: the canary and the second wave run, one site of
// the second wave fails, and the third wave's sites are never touched.
TEST(FleetPush, ARolloutHaltsWhenAWaveFailsMoreThanItAllows) {
  // Held by pointer, so that the vector moves only pointers when it grows and the running sites
  // stay where they are.
  std::vector<std::unique_ptr<ServingSite>> sites;
  for (int i = 0; i < 6; ++i) {
    sites.push_back(std::make_unique<ServingSite>());
    ASSERT_NE(sites.back()->process, nullptr);
  }
  (void)sites[2]->breakSetup();  // the second wave's last site fails
  ConsoleMachine console;
  // The names follow the index in `sites`, so names[i] and sites[i] mean the same site in all the
  // loops below. The sites are added in this order, and the waves are expected to be filled in it.
  const std::vector<std::string> names = {"s0", "s1", "s2", "s3", "s4", "s5"};
  for (std::size_t i = 0; i < sites.size(); ++i) {
    ASSERT_EQ(console.brisvane({"console", "sites", "add", names[i], sites[i]->address()}).exitCode, 0);
  }
  const std::vector<std::string> rollout = {"console", "push", "--package", sourcePath("examples/package"),
                                            "--yes", "--all-sites", "--canary", "1", "--waves", "50%,100%"};
  // A copy, so that `rollout` can be used unchanged for the real push afterwards.
  auto dry = rollout;
  dry.push_back("--dry-run");
  const auto shown = console.brisvane(dry);
  // The dry run ends with 0 even though s2's setup is already broken: the fault shows only when a
  // setup runs.
  EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
  // The canary takes s0; at the 50% mark three of the six sites are covered, so wave 2 adds s1 and
  // s2; 100% adds the remaining three. No --max-failures is given, so the 0 % and 10 % shown are
  // the defaults.
  for (const char* wave : {"console: canary 1 of 3: 1 site, at most 0 % may fail: s0\n",
                           "console: wave 2 of 3: 2 sites, at most 10 % may fail: s1, s2\n",
                           "console: wave 3 of 3: 3 sites, at most 10 % may fail: s3, s4, s5\n"}) {
    EXPECT_NE(shown.out.find(wave), std::string::npos) << wave << "\n" << shown.out;
  }
  // Also the starting point of the real push: a site changed by the dry run would make the checks
  // after it meaningless.
  for (const auto& site : sites) EXPECT_EQ(site->machine.installedVersion(), kProductV1Version) << "a dry run";

  const auto result = console.brisvane(rollout);

  // One failure among the two sites of wave 2 is 50 %, above the 10 % allowed, so the rollout ends
  // with its own status, 19.
  EXPECT_EQ(result.exitCode, 19) << result.out << result.err;
  // Searched as one text, so the four lines have to follow each other directly and in this order.
  // s1 counts as installed: a failure in its wave does not undo it.
  EXPECT_NE(result.out.find("console: the rollout halted: 1 of 2 sites of wave 2 of 3 failed, more than its 10 % "
                            "allows\nconsole: installed: s0, s1\nconsole: failed: s2\nconsole: not touched: s3, "
                            "s4, s5\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("wave 3 of 3 begins"), std::string::npos) << result.out;
  for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(sites[i]->machine.installedVersion(), "2.0.0.0002") << names[i];
  // The old version has two reasons here: s2 was tried and restored from its backup, while s3 to
  // s5 were not started.
  for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(sites[i]->machine.installedVersion(), kProductV1Version) << names[i];
  EXPECT_NE(summaryRow(result.out, "s2").find("setup did not complete on the site (it failed, or the site was stopped); its backup was restored"), std::string::npos)
      << result.out;
  // Sites that were not reached still get a summary row. No line may begin with their name and ":
  // "; the wave and halt lists do not count as such, since a comma or a line end follows the names
  // there.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_NE(summaryRow(result.out, names[i]).find("not touched"), std::string::npos) << result.out;
    EXPECT_EQ(countOf(result.out, names[i] + ": "), 0u) << names[i] << " was contacted\n" << result.out;
  }
}

TEST(FleetPush, ARolloutsSharesAreChecked) {
  ConsoleMachine console;
  // The three cases are waves that end at 50%, a share above 100% and a share that is not a
  // number.
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"--waves", "10%,50%"}, {"--max-failures", "150%"}, {"--max-failures", "ten"}}) {
    // No site is started in this test, so status 2 and the option's name in the error have to come
    // from the check of the options and not from a connection.
    const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--site",
                                          "127.0.0.1:1", "--site", "127.0.0.2:2", option, value});
    EXPECT_EQ(result.exitCode, 2) << option << " " << value << "\n" << result.err;
    EXPECT_NE(result.err.find(option), std::string::npos) << result.err;
  }
}

TEST(FleetPush, OptionsOfOneSiteAreRefusedForSeveral) {
  ConsoleMachine console;
  // Two different addresses, since one address given twice could count as a single site. As above,
  // nothing is started behind them, so the refusal has to come before any connection.
  const auto result = console.brisvane({"console", "push", "--package", sourcePath("examples/package"), "--site",
                                        "127.0.0.1:1", "--site", "127.0.0.2:2", "--progress-picture", "p.png"});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find("take one --site"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace testsupport

namespace testsupport {
namespace {

// `console status` for several sites: one table row each, with the installed
// version or why the site did not answer; the status is that of the first site
// that did not answer.
TEST(StatusTable, ShowsEachSitesVersionOrWhyItDidNotAnswer) {
  ServingSite good;
  ASSERT_NE(good.process, nullptr);
  const PlainSocket refusing = PlainSocket::boundOnly();
  const std::string unreachable = "127.0.0.1:" + std::to_string(refusing.port());
  ConsoleMachine console;
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "north", good.address()}).exitCode, 0);
  ASSERT_EQ(console.brisvane({"console", "sites", "add", "gone", unreachable}).exitCode, 0);

  // The two sites differ in one thing only, whether they answer, so the 3 expected next can come
  // from "gone" alone.
  const auto result = console.brisvane({"console", "status", "--all-sites", "--timeout", "10"});
  EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
  const std::string north = summaryRow(result.out, "north");
  // The row has to show the address behind the list name as well as the version, so that a site
  // known by its name can still be told apart by where it is.
  EXPECT_NE(north.find(good.address()), std::string::npos) << result.out;
  EXPECT_NE(north.find(kProductV1Version), std::string::npos) << result.out;
  EXPECT_NE(north.find("the site answered with its installed version"), std::string::npos) << result.out;
  EXPECT_NE(summaryRow(result.out, "gone").find("the site could not be reached"), std::string::npos) << result.out;
  // The reason for the refusal goes to standard error under the site's name; the table on standard
  // output holds the short outcome.
  EXPECT_NE(result.err.find("gone: brisvane console status: the site could not be reached: the connection was refused"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("INSTALLED VERSION"), std::string::npos) << result.out;

  // Naming the one answering site twice still gives a table row, and without "gone" among the
  // targets the status is 0.
  const auto one = console.brisvane({"console", "status", "--site", "north", "--site", "north", "--timeout", "10"});
  EXPECT_EQ(one.exitCode, 0) << one.out << one.err;
  EXPECT_NE(summaryRow(one.out, "north").find(kProductV1Version), std::string::npos) << one.out;
}

}  // namespace
}  // namespace testsupport
