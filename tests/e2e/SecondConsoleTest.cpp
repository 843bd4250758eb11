// A site serves one console at a time: a second one that pushes another package is
// turned away and the first goes on to the end. (One that pushes the same package
// takes the session over: ResumeSiteTest.)

#include <gtest/gtest.h>

#include "protocol/UpdateMessages.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/PackageFolder.h"

namespace testsupport {
namespace {

using SecondConsole = SharedSiteTest;

TEST_F(SecondConsole, IsTurnedAwayWhileTheFirstIsServedAndTheFirstCompletes) {
  const std::string package = sourcePath("examples/package");
  // Both packages are checked first, so the second console comes while the first
  // is still early in its update.
  PackageFolder other;
  other.addFile("other.dat", "another package");
  TestConsole second;
  ASSERT_EQ(second.usePackage(other.path()), 0);
  ASSERT_EQ(console().usePackage(package), 0);

  console().connect(site().port());
  ASSERT_TRUE(site().waitForLine("site: console 127.0.0.1 accepted"));
  second.connect(site().port());
  ASSERT_TRUE(second.pumpUntil([&] { return second.received(brisvane::kMsgSiteBusy); }));
  EXPECT_TRUE(site().waitForLine("refused: busy with another console"));

  ASSERT_TRUE(console().pumpUntilOutcome());
  EXPECT_EQ(console().messages(), successfulUpdate(readTree(package).size()));
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  // The second console sent nothing of its package. (Its version question was
  // answered: the site held it to learn which package it pushes.)
  EXPECT_FALSE(second.received(brisvane::kMsgFileTransfer));
}

}  // namespace
}  // namespace testsupport
