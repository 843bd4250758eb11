// --bwlimit and --total-bwlimit on loopback: a capped push installs and cannot be
// quicker than its cap lets it, a fleet push under one total cap installs every
// site, and a paced wait ends at once on Ctrl-C and at the time-out. How closely a
// cap holds is measured by the benchmark and the lab, not here.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/ChildProgram.h"
#include "tests/e2e/ConsoleCommand.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/ServingSite.h"
#include "tests/e2e/SiteMachine.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

// Under a cap of 200k, which the console reports as 200000 bytes a second, 600000 bytes take about
// 3 seconds. Under 1k they take about ten minutes, so the tests that break a send off find it
// still under way.
constexpr unsigned long long kFileBytes = 600000;

// Writes data/capped.dat below the package folder, the name the Ctrl-C test looks for in the
// console's output. Each seventh byte is replaced, at 0 by 'a', at 7 by 'h', at 28 by 'c' (28 % 26
// is 2), so the content is not one byte repeated.
void addFile(const PackageFolder& package, unsigned long long bytes) {
  std::string content(bytes, 'b');
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>('a' + i % 26);
  writeHostFile(package.path() + "/data/capped.dat", content);
}

TEST(BandwidthCap, APushKeepsToItsCapAndInstalls) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  PackageFolder package;
  addFile(package, kFileBytes);
  ConsoleMachine console;
  // Taken before the console starts, so the time includes start-up, connecting and installing.
  // That can only lengthen it, which a lower bound allows; here the bound is (600000 - 20000) /
  // 200000 = 2.9 seconds.
  const auto started = std::chrono::steady_clock::now();
  const auto result = console.brisvane({"console", "push", "--site", site.address(), "--package", package.path(),
                                        "--yes", "--bwlimit", "200k", "--retry-for", "0"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("sends at most 200000 bytes a second (--bwlimit)"), std::string::npos) << result.out;
  EXPECT_EQ(site.machine.installedVersion(), "2.0.0.0002");
  // A lower bound only: the bytes cannot go faster than the cap, less its burst.
  EXPECT_GE(seconds, (kFileBytes - 20000.0) / 200000.0) << "the cap held the transfer back";
  EXPECT_EQ(site.process->stop(), 0);
}

TEST(BandwidthCap, SitesUnderOneTotalCapAllInstall) {
  ServingSite north;
  ServingSite south;
  ASSERT_NE(north.process, nullptr);
  ASSERT_NE(south.process, nullptr);
  PackageFolder package;
  // Half the size for each of two sites, so the same 600000 bytes in all go under the total cap.
  addFile(package, kFileBytes / 2);
  ConsoleMachine console;
  const auto started = std::chrono::steady_clock::now();
  // The 1M for each site is far above the 200k for both together, so the total is the cap that
  // paces this push.
  const auto result = console.brisvane({"console", "push", "--site", north.address(), "--site", south.address(),
                                        "--package", package.path(), "--yes", "--total-bwlimit", "200k",
                                        "--bwlimit", "1M", "--retry-for", "0"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("together send at most 200000 bytes a second"), std::string::npos) << result.out;
  EXPECT_EQ(north.machine.installedVersion(), "2.0.0.0002");
  EXPECT_EQ(south.machine.installedVersion(), "2.0.0.0002");
  // The bound is (600000 - 40000) / 200000 = 2.8 seconds. Were the 200k granted to each site by
  // itself, 300000 bytes would need about 1.5 seconds, which falls short of it.
  EXPECT_GE(seconds, (kFileBytes - 40000.0) / 200000.0) << "both sites' bytes went under the one cap";
  EXPECT_EQ(north.process->stop(), 0);
  EXPECT_EQ(south.process->stop(), 0);
}

TEST(BandwidthCap, CtrlCEndsAPacedSendAtOnce) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  PackageFolder package;
  addFile(package, kFileBytes);
  ConsoleMachine console;
  auto push = console.start({"console", "push", "--site", site.address(), "--package", package.path(), "--yes",
                                  "--bwlimit", "1k", "--retry-for", "0"});
  ASSERT_TRUE(push->started());
  // The signal has to wait for this line: sent earlier, it would meet a console that is still
  // starting or connecting, not one in a paced send.
  ASSERT_TRUE(push->waitForLine("sending capped.dat")) << push->output();
  ASSERT_EQ(::kill(push->pid(), SIGINT), 0);
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(push->waitForExit(), 130) << push->output();
  EXPECT_NE(push->output().find("interrupted while sending capped.dat"), std::string::npos) << push->output();
  EXPECT_EQ(site.machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(site.process->stop(), 0);
}

TEST(BandwidthCap, TheTimeOutEndsAPacedSend) {
  ServingSite site;
  ASSERT_NE(site.process, nullptr);
  PackageFolder package;
  addFile(package, kFileBytes);
  ConsoleMachine console;
  // The file cannot get through within the 2 seconds at this cap, so status 14 has to come from
  // the time-out cutting the send short.
  const auto result = console.brisvane({"console", "push", "--site", site.address(), "--package", package.path(),
                                        "--yes", "--bwlimit", "1k", "--timeout", "2", "--retry-for", "0"});
  EXPECT_EQ(result.exitCode, 14) << result.out << result.err;
  EXPECT_EQ(site.machine.installedVersion(), kProductV1Version);
  EXPECT_EQ(site.process->stop(), 0);
}

}  // namespace
}  // namespace testsupport
