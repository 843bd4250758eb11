// Pushes that send only what changed: a second push of a package whose site kept
// the first sends deltas of the changed files and nothing of the others, counted on
// the wire by a relay, and installs the new package exactly; a kept copy altered on
// the site's disk is never taken for the file it was. The console is told the link
// is slow (BRISVANE_LINK_RATE): on the loopback it would not try deltas at all.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protocol/DeltaExtension.h"
#include "protocol/Extension.h"
#include "signing/PackageKey.h"
#include "signing/PackageSigner.h"
#include "signing/Sha256.h"
#include "sitecache/HashedCopy.h"
#include "sitecache/PackageCache.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/FlippingRelay.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = std::size_t{1} << 20;
constexpr std::size_t kChangedBytes = 8 * 1024;

// Bytes that do not compress and repeat nowhere, as a binary's would not.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

brisvane::FileDigest digestOf(const std::string& content) {
  brisvane::Sha256 sha;
  sha.update(content.data(), content.size());
  return {content.size(), sha.finish()};
}

class DeltaPush : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine.installProduct());
    for (int i = 0; i < 3; ++i) {
      files[i] = noise(kFileBytes, 7u + static_cast<std::uint32_t>(i));
      package.addFile(name(i), files[i]);
    }
  }

  [[nodiscard]] static std::string name(int i) { return "part" + std::to_string(i) + ".bin"; }

  // A link rate of 0 leaves the console to measure its own.
  [[nodiscard]] int push(unsigned port, const char* linkRate = "250000", bool json = false) const {
    ChildStart start;
    start.argv = console.commandLine(
        {"console", "push", "--site", "127.0.0.1:" + std::to_string(port), "--package", package.path(), "--yes"});
    if (json) start.argv.emplace_back("--json");
    start.environment = console.environment();
    if (linkRate != nullptr) start.environment.emplace_back("BRISVANE_LINK_RATE", linkRate);
    ChildProgram program(start);
    const int status = program.waitForExit();
    consoleOutput = program.output();
    return status;
  }

  // The first push, straight to the site: it keeps the package it installed.
  void pushFirst(SiteProcess& site) {
    ASSERT_EQ(push(site.port()), 0) << site.output() << consoleOutput;
    ASSERT_TRUE(site.waitForLine("setup succeeded")) << site.output();
  }

  // The second push, through a relay that counts what crosses, to a site that then stops.
  void pushAgain(SiteProcess& site, FlippingRelay& relay, const char* linkRate = "250000", bool json = false) {
    ASSERT_EQ(push(relay.port(), linkRate, json), 0) << site.output() << consoleOutput;
    EXPECT_TRUE(site.waitForLine("setup succeeded")) << site.output();
    EXPECT_EQ(site.stop(), 0);
  }

  void changeFirstFile() {
    files[0].replace(kFileBytes / 2, kChangedBytes, noise(kChangedBytes, 99));
    writeHostFile(package.path() + "/" + name(0), files[0]);
  }

  [[nodiscard]] std::uint64_t packageBytes() const {
    std::uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(package.path())) {
      if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  }

  // Whether the newest package the site kept is the one pushed last, file for file.
  [[nodiscard]] bool siteKeptTheNewPackage() const {
    const auto cache = brisvane::PackageCache::open(machine.driveC() + "/SITE_CACHE", UINT64_MAX);
    if (!cache) return false;
    for (int i = 0; i < 3; ++i) {
      const auto kept = cache->findByName(name(i));
      const auto wanted = digestOf(files[i]);
      if (!kept || kept->size != wanted.size || kept->sha256 != wanted.sha256) return false;
      // The record says what was kept; the file itself says what was installed.
      const auto read = brisvane::copyHashed(cache->openFile(*kept).get(), -1);
      if (!read || read->size != wanted.size || read->sha256 != wanted.sha256) return false;
    }
    return true;
  }

  SiteMachine machine;
  ConsoleMachine console;
  PackageFolder package;
  std::string files[3];
  mutable std::string consoleOutput;
};

TEST_F(DeltaPush, SendsOnlyTheDeltaOfAChangedFileAndNothingOfTheOthers) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay, "250000", true);

  EXPECT_GT(relay.consoleBytesOfType(brisvane::kPacketDeltaPart), 0u);
  // Nothing whole: every file is held by its digest or rebuilt from its delta.
  EXPECT_EQ(relay.consoleBytesOfType(brisvane::kPacketPiece), 0u);
  EXPECT_LE(static_cast<double>(relay.consoleBytes()),
            1.05 * static_cast<double>(kChangedBytes) + 0.01 * static_cast<double>(packageBytes()))
      << consoleOutput;
  EXPECT_TRUE(siteKeptTheNewPackage());
  // The console says what went which way, each file and in total.
  EXPECT_NE(consoleOutput.find("console: part0.bin: delta, "), std::string::npos) << consoleOutput;
  EXPECT_NE(consoleOutput.find("console: part1.bin: not sent, the site holds it, "), std::string::npos);
  EXPECT_NE(consoleOutput.find(" 1 as a delta, "), std::string::npos);
  EXPECT_NE(consoleOutput.find(" saved"), std::string::npos);
  EXPECT_NE(consoleOutput.find(R"("file":"part0.bin","how":"delta","bytes":1048576,"wire-bytes":)"),
            std::string::npos)
      << consoleOutput;
  EXPECT_NE(consoleOutput.find(R"("state":"transfer-total",)"), std::string::npos);
}

// The console shows the exchange as it goes, in lines and --json events, in its
// order and before the files are counted sent: the question, each answer and the
// signature that came, each delta made and sent (or dropped, for a file that
// changed whole) and its outcome.
TEST_F(DeltaPush, ShowsTheExchangeAsItGoes) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();
  files[2] = noise(kFileBytes, 1234);
  writeHostFile(package.path() + "/" + name(2), files[2]);

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay, "250000", true);
  EXPECT_TRUE(siteKeptTheNewPackage());
  const std::string& out = consoleOutput;
  // Each event as its state and file, and what else its line holds, in chains of
  // what must come in order: a file's delta is made as soon as its signature is in,
  // before the others are answered.
  using Event = std::pair<std::string, std::string>;
  const std::vector<std::vector<Event>> chains = {
      {{R"("state":"exchange-asked")", R"("files":11,"bytes":)"},
       {R"("state":"file-answered")", R"("file":"part0.bin","answer":"signature","bytes":1048576,"signature-bytes":)"},
       {R"("state":"delta-begins")", R"("file":"part0.bin","bytes":1048576})"},
       {R"("state":"delta-sent")", R"("file":"part0.bin","bytes":1048576,"delta-bytes":)"},
       {R"("state":"delta-outcome")", R"("file":"part0.bin","outcome":"rebuilt"})"},
       {R"("state":"all-files-sent")", ""}},
      {{R"("state":"exchange-asked")", ""},
       {R"("state":"file-answered")", R"("file":"part1.bin","answer":"held","bytes":1048576,"signature-bytes":0})"},
       {R"("state":"exchange-answered")", R"("files":11,"held":9,"signatures":2,"none":0,"signature-bytes":)"},
       {R"("state":"all-files-sent")", ""}},
      {{R"("state":"file-answered")", R"("file":"part2.bin","answer":"signature",)"},
       {R"("state":"delta-begins")", R"("file":"part2.bin","bytes":1048576})"},
       {R"("state":"delta-dropped")", R"("file":"part2.bin","bytes":1048576})"},
       {R"("state":"all-files-sent")", ""}},
  };
  for (const std::vector<Event>& chain : chains) {
    std::size_t at = 0;
    for (const auto& [state, rest] : chain) {
      std::size_t found = at;
      for (found = out.find(state, found); found != std::string::npos; found = out.find(state, found + 1)) {
        if (out.substr(found, out.find('\n', found) - found).find(rest) != std::string::npos) break;
      }
      ASSERT_NE(found, std::string::npos) << state << " " << rest << " after " << at << " in\n" << out;
      at = found;
    }
  }
  for (const char* line : {"console: asking the site what it holds of ", "console: signature of part0.bin from the site: ",
                           " held, 2 with a signature (", "console: making the delta of part0.bin (1.0 MiB)",
                           "console: delta of part0.bin sent: ",
                           "console: no delta of part2.bin: it would not pay, the file goes whole",
                           "console: the site rebuilt part0.bin from its delta"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
  }
}

TEST_F(DeltaPush, NeverTakesAnAlteredKeptCopyForTheFileItWas) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  // The kept copies of the unchanged files are altered behind the site's back,
  // keeping their lengths, as a failing disk would.
  for (const auto& entry : fs::recursive_directory_iterator(machine.driveC() + "/SITE_CACHE")) {
    const std::string file = entry.path().filename().string();
    if (file == name(1) || file == name(2)) {
      std::string bytes = readHostFile(entry.path().string()).value_or("");
      ASSERT_FALSE(bytes.empty());
      bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x20);
      writeHostFile(entry.path().string(), bytes);
    }
  }
  changeFirstFile();

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay);
  // The altered copies were not held: their files came again, as deltas of their
  // own bases or whole, and the site installed them as they are in the package.
  EXPECT_GT(relay.consoleBytesOfType(brisvane::kPacketDeltaPart) + relay.consoleBytesOfType(brisvane::kPacketPiece),
            0u);
  EXPECT_TRUE(siteKeptTheNewPackage());
}

// A delta that does not rebuild the file (spoilt on its way, past what TCP catches)
// is refused: the site says so in its log, with the file and why, and the file
// comes whole instead; the site installs the package exactly.
TEST_F(DeltaPush, ARefusedDeltaIsLoggedAndItsFileSentWhole) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();

  FlippingRelay relay(site->port(),
                      FlippingRelay::Link{.spoil = true, .spoilType = brisvane::kPacketDeltaPart, .spoilMiddle = true});
  pushAgain(*site, relay);
  EXPECT_EQ(relay.spoiltType(), brisvane::kPacketDeltaPart);
  EXPECT_GE(relay.consoleBytesOfType(brisvane::kPacketPiece), kFileBytes);
  EXPECT_NE(site->output().find("site: delta of part0.bin refused: the rebuilt file did not match its digest"),
            std::string::npos)
      << site->output();
  EXPECT_NE(site->output().find("the file is to be sent whole instead"), std::string::npos);
  EXPECT_NE(consoleOutput.find("console: the site could not use the delta of part0.bin: it comes whole"),
            std::string::npos)
      << consoleOutput;
  EXPECT_NE(consoleOutput.find("console: part0.bin: whole, "), std::string::npos) << consoleOutput;
  EXPECT_TRUE(siteKeptTheNewPackage());
}

TEST_F(DeltaPush, SendsEveryFileWholeToASiteThatKeptNothing) {
  auto site = machine.startSite({"--cache-size", "0"});
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay);
  EXPECT_EQ(relay.consoleBytesOfType(brisvane::kPacketDeltaPart), 0u);
  EXPECT_GE(relay.consoleBytesOfType(brisvane::kPacketPiece), 3 * kFileBytes);
}

// A site that trusts a key checks the signed manifest against every file, whether
// it came whole, was held or was rebuilt: the held and rebuilt files are digested as
// the received ones are, and the package passes.
TEST_F(DeltaPush, ChecksHeldAndRebuiltFilesOfASignedPackageAsReceivedOnes) {
  const auto key = brisvane::PackageSigningKey::generate();
  ASSERT_TRUE(key);
  const auto stored = machine.brisvane({"reg", "add", "HKLM\\SOFTWARE\\VRENKO\\PORT", "/v", "TrustedPackageKeys",
                                        "/d", key->publicKey().text(), "/f"});
  ASSERT_EQ(stored.exitCode, 0) << stored.err;
  const auto sign = [&] {
    const auto signing = brisvane::signPackage(package.path().c_str(), *key, {});
    ASSERT_TRUE(signing.done) << signing.why;
  };
  sign();
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();
  sign();

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay);
  EXPECT_GT(relay.consoleBytesOfType(brisvane::kPacketDeltaPart), 0u);
  // Only the new manifest goes whole: it is small, and no site holds it.
  EXPECT_LT(relay.consoleBytesOfType(brisvane::kPacketPiece), 16u * 1024);
  const std::string& output = site->output();
  const auto verified = output.find("site: package signature verified");
  ASSERT_NE(verified, std::string::npos) << output;
  EXPECT_NE(output.find("site: package signature verified", verified + 1), std::string::npos) << output;
  EXPECT_TRUE(siteKeptTheNewPackage());
}

// Words, as a log or a listing has them: they shrink to a fraction.
std::string words(std::size_t size) {
  static const char* const kWords[] = {"site ", "console ", "package ", "update\n", "install ", "backup "};
  std::string text;
  for (std::uint32_t state = 1; text.size() < size;) {
    state = state * 1664525u + 1013904223u;
    text += kWords[(state >> 24) % 6];
  }
  text.resize(size);
  return text;
}

// A first push over a slow link compresses the pieces of a file that shrinks, and
// sends those of a file that does not as they are; the site keeps the exact files.
TEST_F(DeltaPush, CompressesThePiecesOfAFileThatShrinksOverASlowLink) {
  const std::string text = words(kFileBytes);
  package.addFile("notes.txt", text);
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay);
  EXPECT_GT(relay.consoleBytesOfType(brisvane::kPacketCompressedPiece), 0u);
  EXPECT_LT(relay.consoleBytesOfType(brisvane::kPacketCompressedPiece), text.size() / 2);
  EXPECT_GE(relay.consoleBytesOfType(brisvane::kPacketPiece), 3 * kFileBytes);
  EXPECT_NE(consoleOutput.find("console: notes.txt: compressed, "), std::string::npos) << consoleOutput;
  EXPECT_TRUE(siteKeptTheNewPackage());
  const auto cache = brisvane::PackageCache::open(machine.driveC() + "/SITE_CACHE", UINT64_MAX);
  ASSERT_TRUE(cache);
  const auto kept = cache->findByName("notes.txt");
  ASSERT_TRUE(kept);
  const auto read = brisvane::copyHashed(cache->openFile(*kept).get(), -1);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->sha256, digestOf(text).sha256);
}

// On the loopback the console measures a link far faster than making deltas: it
// asks nothing and sends every file in pieces, as a push without deltas would.
TEST_F(DeltaPush, AsksNothingOverALinkFasterThanTheDeltaWork) {
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  pushFirst(*site);
  changeFirstFile();

  FlippingRelay relay(site->port(), false);
  pushAgain(*site, relay, nullptr);
  EXPECT_EQ(relay.consoleBytesOfType(brisvane::kPacketFileQuery), 0u);
  EXPECT_GE(relay.consoleBytesOfType(brisvane::kPacketPiece), 3 * kFileBytes);
}

// One console pushing to three sites at once, each holding something else of the
// package: each site gets a delta exchange of its own and is sent what it lacks
// against its own bases, under its own name, and each ends with the new package.
TEST(DeltaFleet, EachSiteGetsAnExchangeOfItsOwnAgainstItsOwnBases) {
  std::string files[3];
  for (int i = 0; i < 3; ++i) files[i] = noise(kFileBytes, 40u + static_cast<std::uint32_t>(i));
  const auto name = [](int i) { return "part" + std::to_string(i) + ".bin"; };
  std::string otherPart1 = files[1];
  otherPart1.replace(kFileBytes / 4, kChangedBytes, noise(kChangedBytes, 41));

  struct Site {
    const char* name;
    std::vector<std::string> options;
    SiteMachine machine;
    std::unique_ptr<SiteProcess> process;
  };
  Site sites[3] = {{"held", {}, {}, nullptr}, {"other", {}, {}, nullptr}, {"empty", {"--cache-size", "0"}, {}, nullptr}};
  ConsoleMachine console;
  const auto run = [&console](std::vector<std::string> arguments) {
    ProgramRun program;
    program.argv = console.commandLine(arguments);
    program.environment = console.environment();
    program.environment.emplace_back("BRISVANE_LINK_RATE", "250000");
    program.timeoutMs = 120000;
    return runProgram(program);
  };
  for (Site& site : sites) {
    ASSERT_TRUE(site.machine.installProduct());
    site.process = site.machine.startSite(site.options);
    ASSERT_NE(site.process, nullptr);
    const std::string address = "127.0.0.1:" + std::to_string(site.process->port());
    ASSERT_EQ(console.brisvane({"console", "sites", "add", site.name, address}).exitCode, 0);
    // The first package each site installs: "other" had its own version of part1.bin.
    PackageFolder first;
    for (int i = 0; i < 3; ++i) first.addFile(name(i), i == 1 && site.name == std::string("other") ? otherPart1 : files[i]);
    const auto pushed = run({"console", "push", "--site", site.name, "--package", first.path(), "--yes"});
    ASSERT_EQ(pushed.exitCode, 0) << pushed.out << pushed.err << site.process->output();
    ASSERT_TRUE(site.process->waitForLine("setup succeeded"));
  }

  files[0].replace(kFileBytes / 2, kChangedBytes, noise(kChangedBytes, 42));
  PackageFolder second;
  for (int i = 0; i < 3; ++i) second.addFile(name(i), files[i]);
  const auto result = run({"console", "push", "--package", second.path(), "--yes", "--parallel", "3", "--site", "held",
                           "--site", "other", "--site", "empty", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

  const std::string& words = result.err;  // with --json the lines go to standard error
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"held", "part0.bin: delta, "},        {"held", "part1.bin: not sent, the site holds it"},
      {"held", "part2.bin: not sent, the site holds it"},
      {"other", "part0.bin: delta, "},       {"other", "part1.bin: delta, "},
      {"other", "part2.bin: not sent, the site holds it"},
      {"empty", "part0.bin: whole, "},       {"empty", "part1.bin: whole, "},
      {"empty", "part2.bin: whole, "},
  };
  for (const auto& [site, line] : expected) {
    EXPECT_NE(words.find(site + ": console: " + line), std::string::npos) << site << ": " << line << "\n" << words;
  }
  for (Site& site : sites) {
    // A site keeps what it installed after it reported the outcome: stopped, it has.
    EXPECT_EQ(site.process->stop(), 0) << site.name;
    EXPECT_NE(result.out.find(R"("site":")" + std::string(site.name) + R"(","state":"exchange-asked")"),
              std::string::npos)
        << site.name << "\n" << result.out;
    EXPECT_EQ(site.machine.installedVersion(), "2.0.0.0002") << site.name;
    // Whatever went, the site kept the new package, file for file.
    if (std::string(site.name) == "empty") continue;  // keeps nothing
    const auto cache = brisvane::PackageCache::open(site.machine.driveC() + "/SITE_CACHE", UINT64_MAX);
    ASSERT_TRUE(cache) << site.name;
    for (int i = 0; i < 3; ++i) {
      const auto kept = cache->findByName(name(i));
      ASSERT_TRUE(kept) << site.name << " " << name(i);
      const auto read = brisvane::copyHashed(cache->openFile(*kept).get(), -1);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->sha256, digestOf(files[i]).sha256) << site.name << " " << name(i);
    }
  }
}

}  // namespace
}  // namespace testsupport
