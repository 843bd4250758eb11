// A site serves one console at a time: a second one is turned away and the first
// goes on to the end.

#include <gtest/gtest.h>

#include "protocol/UpdateMessages.h"
#include "tests/e2e/ConsoleTest.h"

namespace testsupport {
namespace {

using SecondConsole = SharedSiteTest;

TEST_F(SecondConsole, IsTurnedAwayWhileTheFirstIsServedAndTheFirstCompletes) {
  const std::string package = sourcePath("examples/package");
  // Both packages are checked first, so the second console comes while the first
  // is still early in its update.
  TestConsole second;
  ASSERT_EQ(second.usePackage(package), 0);
  ASSERT_EQ(console().usePackage(package), 0);

  console().connect(site().port());
  ASSERT_TRUE(site().waitForLine("site: console 127.0.0.1 accepted"));
  second.connect(site().port());
  ASSERT_TRUE(second.pumpUntil([&] { return second.received(brisvane::kMsgSiteBusy); }));
  EXPECT_TRUE(site().waitForLine("refused: busy with another console"));

  ASSERT_TRUE(console().pumpUntilOutcome());
  EXPECT_EQ(console().messages(), successfulUpdate(readTree(package).size()));
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  // The second console got no answer to its version request and sent nothing.
  EXPECT_FALSE(second.received(brisvane::kMsgFileTransfer));
  EXPECT_FALSE(second.received(HostMessage{brisvane::kMsgVersionCheck, 1, brisvane::kVersionChecked}));
  EXPECT_FALSE(second.received(HostMessage{brisvane::kMsgVersionCheck, 0, brisvane::kVersionChecked}));
}

}  // namespace
}  // namespace testsupport
