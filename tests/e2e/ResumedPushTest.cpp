// A whole push over a link that breaks: the next push of the same package, by a
// new console, sends only what the site does not hold, and installs the package.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "protocol/Extension.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/FlippingRelay.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/PieceWire.h"

namespace testsupport {
namespace {

using ResumedPush = SharedSiteTest;

std::uint64_t packageBytes(const std::string& folder) {
  std::uint64_t total = 0;
  for (const auto& [name, content] : readTree(folder)) total += content.size();
  return total;
}

TEST_F(ResumedPush, ThePushAfterABreakSendsAtMostOnePieceAgain) {
  constexpr std::uint64_t kPiece = brisvane::kExtensionPieceSize;
  PackageFolder package;
  package.addFile("big.dat", pieceContent(8 * kPiece + 12345));
  const std::uint64_t size = packageBytes(package.path());
  // Half way through a piece, so that the piece cut short is the one sent again.
  const std::uint64_t breakAt = 4 * kPiece + kPiece / 2;
  ASSERT_EQ(console().usePackage(package.path()), 0);
  {
    FlippingRelay broken(site().port(), {.spoil = false, .breaksAfter = breakAt});
    EXPECT_TRUE(console().push(broken.port()));
    EXPECT_FALSE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded));
    EXPECT_EQ(broken.consoleBytes(), breakAt);
  }
  endConsole();

  ASSERT_EQ(console().usePackage(package.path()), 0);
  FlippingRelay whole(site().port(), {.spoil = false});
  ASSERT_TRUE(console().push(whole.port())) << site().output();
  EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded))
      << site().output();
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  endConsole();

  // Beyond the package: the piece cut short, the lists and every packet's header.
  const std::uint64_t wire = breakAt + whole.consoleBytes();
  const std::uint64_t overhead = 16 * 1024;
  EXPECT_LE(wire, size + kPiece + overhead);
  EXPECT_LE(whole.consoleBytes(), size - breakAt + kPiece + overhead);
  std::cout << "package of " << size << " bytes, link broken after " << breakAt << ": the next push sent "
            << whole.consoleBytes() << " bytes, " << wire << " in all (" << static_cast<double>(wire) / size
            << " of the package)\n";
}

}  // namespace
}  // namespace testsupport
