// A file beyond what one packet's length can carry (2 GiB) goes in the extension's
// pieces and arrives exact; to a site that speaks only the original protocol it is
// refused before anything of the package is sent. The file is sparse: its size
// costs the console no disk, and the site writes it once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/e2e/WirePeer.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr unsigned long long kLargeFile = (5ULL << 29) + 3;  // 2.5 GiB and a little
const std::string kLimit = std::to_string(4ULL << 30);

// Moving gigabytes takes a while, longer still under a sanitizer: these run when
// BRISVANE_LONG_TESTS=1 (./run test sets it for its normal build).
bool longTestsWanted() {
  const char* wanted = std::getenv("BRISVANE_LONG_TESTS");
  return wanted != nullptr && std::string(wanted) == "1";
}
#define SKIP_UNLESS_LONG_TESTS_WANTED() \
  if (!longTestsWanted()) GTEST_SKIP() << "a long test: set BRISVANE_LONG_TESTS=1 to run it"

// A package whose setup first compares the large file it received with the one the
// console sent (the console's own, on this machine) and keeps the verdict, then
// installs as the example package does.
void makeLargePackage(const PackageFolder& package, std::string& original) {
  original = package.path() + "/data/big.dat";
  {
    std::ofstream file(original, std::ios::binary);
    file << "first";
  }
  fs::resize_file(original, kLargeFile - 4);
  {
    std::fstream file(original, std::ios::binary | std::ios::in | std::ios::out | std::ios::app);
    file << "last";
  }
  ASSERT_EQ(fs::file_size(original), kLargeFile);
  fs::copy_file(package.path() + "/setup.exe", package.path() + "/talven-setup.sh");
  package.addFile("setup.exe", "#!/bin/sh\nhere=$(cd \"$(dirname \"$0\")\" && pwd)\n"
                               "case \" $* \" in *\" /p \"*) ;; *)\n"
                               "  if cmp -s \"$here/big.dat\" '" + original + "'; then echo same; else echo differs; fi"
                               " > \"$PWD/big-check\";;\nesac\n"
                               "exec sh \"$here/talven-setup.sh\" \"$@\"\n");
  fs::permissions(package.path() + "/setup.exe", fs::perms::owner_all, fs::perm_options::add);
}

// The large package pushed to the site: the console's result.
ProgramResult pushLargePackage(const SiteProcess& site) {
  PackageFolder package;
  std::string original;
  makeLargePackage(package, original);
  ConsoleMachine console;
  return console.brisvane({"console", "push", "--site", "127.0.0.1:" + std::to_string(site.port()), "--package",
                           package.path(), "--yes", "--site-file-limit", kLimit, "--retry-for", "0"});
}

TEST(LargeFile, GoesInPiecesAndArrivesExact) {
  SKIP_UNLESS_LONG_TESTS_WANTED();
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite({}, {{"BRISVANE_MAX_FILE_BYTES", kLimit}});
  ASSERT_NE(site, nullptr);
  const auto result = pushLargePackage(*site);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err << site->output();
  EXPECT_NE(result.out.find("sent big.dat (" + std::to_string(kLargeFile) + " bytes)"), std::string::npos)
      << result.out;
  EXPECT_EQ(readHostFile(machine.siteFolder() + "/big-check").value_or(""), "same\n");
  EXPECT_EQ(machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(site->stop(), 0);
}

// Told nothing of a larger limit, the site keeps its own (its data block limit) for
// a file in pieces too, and says it in its offer: the console sends nothing more.
TEST(LargeFile, IsRefusedBeforeAnythingIsSentByASiteWhoseLimitItExceeds) {
  SiteMachine machine;
  ASSERT_TRUE(machine.installProduct());
  auto site = machine.startSite();
  ASSERT_NE(site, nullptr);
  const auto result = pushLargePackage(*site);
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("the site takes files of at most 1073741824 bytes"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("sending"), std::string::npos) << result.out;
  EXPECT_EQ(machine.installedVersion(), kProductV1Version);
  EXPECT_FALSE(machine.hasDownloadFolder());
  EXPECT_EQ(site->stop(), 0);
}

// A site of the original protocol offers no pieces: the console learns it from the
// version reply and sends nothing more, not even the transaction's opening.
TEST(LargeFile, IsRefusedBeforeAnythingIsSentToASiteWithoutPieces) {
  std::promise<std::string> afterTheVersion;
  auto rest = afterTheVersion.get_future();
  const HandPlayedSite site([&](PlainSocket& console) {
    if (!HandPlayedSite::readVersionRequest(console)) return;
    HandPlayedSite::sendVersion(console, "1.0.0.0001");
    afterTheVersion.set_value(console.receiveUntilClosed());
  });
  PackageFolder package;
  std::string original;
  makeLargePackage(package, original);
  ConsoleMachine console;
  const auto result = console.brisvane({"console", "push", "--site", site.address(), "--package", package.path(),
                                        "--yes", "--site-file-limit", kLimit});
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("the site speaks only the original protocol"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("waiting"), std::string::npos) << "a refusal is final\n" << result.out;
  ASSERT_EQ(rest.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(rest.get(), "") << "no packet after the version request";
}

}  // namespace
}  // namespace testsupport
