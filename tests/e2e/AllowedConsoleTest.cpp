// A site serves only the consoles it allows: one from elsewhere is turned away
// before any of its packets is handled.

#include <gtest/gtest.h>

#include "protocol/UpdateMessages.h"
#include "tests/e2e/ConsoleTest.h"

namespace testsupport {
namespace {

class AllowedConsole : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    ASSERT_TRUE(machine_.installProduct());
  }
  SiteMachine machine_;
};

TEST_F(AllowedConsole, AConsoleNotAllowedInstallsNothingAndAnAllowedOneIsServed) {
  const std::string package = sourcePath("examples/package");
  const FileTree before = readTree(machine_.installedFolder());
  {
    auto site = machine_.startSite({"--allow", "10.99.99.99"});
    ASSERT_NE(site, nullptr);
    ASSERT_EQ(console().usePackage(package), 0);
    console().connect(site->port());
    ASSERT_TRUE(console().pumpUntil([&] { return console().received(brisvane::kMsgPeerClosed); }));
    const auto refused = site->waitForLine("refused: not an allowed console");
    ASSERT_TRUE(refused.has_value()) << site->output();
    EXPECT_NE(refused->find("127.0.0.1"), std::string::npos);
    // The site answered nothing: no version, so no transaction and no file.
    EXPECT_FALSE(console().received(HostMessage{brisvane::kMsgVersionCheck, 1, brisvane::kVersionChecked}));
    EXPECT_FALSE(console().received(HostMessage{brisvane::kMsgVersionCheck, 0, brisvane::kVersionChecked}));
    EXPECT_FALSE(console().received(brisvane::kMsgFileTransfer));
    dropConsole();
    EXPECT_EQ(site->stop(), 0);
    EXPECT_EQ(site->output().find("site: console 127.0.0.1 accepted"), std::string::npos) << site->output();
  }
  EXPECT_EQ(readTree(machine_.installedFolder()), before);
  EXPECT_EQ(machine_.installedVersion(), kProductV1Version);
  EXPECT_FALSE(machine_.hasDownloadFolder());

  auto site = machine_.startSite({"--allow", "127.0.0.1"});
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(console().usePackage(package), 0);
  ASSERT_TRUE(console().push(site->port())) << site->output();
  EXPECT_EQ(console().messages(), successfulUpdate(readTree(package).size()));
  dropConsole();
  EXPECT_TRUE(site->waitForLine("site: connection closed"));
  EXPECT_EQ(readTree(machine_.installedFolder()), productV2Files());
  EXPECT_EQ(site->stop(), 0);
}

}  // namespace
}  // namespace testsupport
