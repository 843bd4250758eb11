// A whole update over a link that spoils a byte of a file in flight: with both ends
// speaking the extension the site catches the piece, asks for it again and installs
// exactly the package.

#include <gtest/gtest.h>

#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/FlippingRelay.h"

namespace testsupport {
namespace {

using SpoiltLink = SharedSiteTest;

TEST_F(SpoiltLink, ASpoiltPieceIsSentAgainAndTheExactPackageInstalled) {
  const std::string package = sourcePath("examples/package");
  ASSERT_EQ(console().usePackage(package), 0);
  FlippingRelay relay(site().port());

  ASSERT_TRUE(console().push(relay.port())) << site().output();

  EXPECT_EQ(relay.spoiltType(), 121);  // a piece, not an original file packet
  EXPECT_EQ(console().messages(), successfulUpdate(readTree(package).size()));
  EXPECT_TRUE(site().waitForLine("did not match its digest, asked for again")) << site().output();
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  endConsole();
  EXPECT_EQ(readTree(machine().installedFolder()), productV2Files());
  EXPECT_EQ(machine().installedVersion(), "2.0.0.0002");
}

}  // namespace
}  // namespace testsupport
