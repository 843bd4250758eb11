// A whole push over a link that breaks: the next push of the same package, by a
// new console, sends only what the site does not hold, and installs the package.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "protocol/Extension.h"
#include "protocol/UpdateMessages.h"
#include "protocol/UpdatePackets.h"
#include "tests/e2e/ConsoleTest.h"
#include "tests/e2e/FlippingRelay.h"
#include "tests/e2e/PackageFolder.h"
#include "tests/e2e/PieceWire.h"
#include "tests/support/FileWait.h"
#include "tests/support/HostFiles.h"

namespace testsupport {
namespace {

class ResumedPush : public SharedSiteTest {
 protected:
  // A push of the package whose link breaks `breakAt` bytes in: the bytes it sent.
  std::uint64_t brokenPush(const std::string& folder, std::uint64_t breakAt) {
    EXPECT_EQ(console().usePackage(folder), 0);
    FlippingRelay broken(site().port(), {.spoil = false, .breaksAfter = breakAt});
    EXPECT_TRUE(console().push(broken.port()));
    EXPECT_FALSE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded));
    EXPECT_EQ(broken.consoleBytes(), breakAt);
    const std::uint64_t sent = broken.consoleBytes();
    endConsole();
    return sent;
  }
  // A push of the package over a sound link, which installs it: the bytes it sent.
  std::uint64_t installingPush(const std::string& folder) {
    EXPECT_EQ(console().usePackage(folder), 0);
    FlippingRelay whole(site().port(), {.spoil = false});
    EXPECT_TRUE(console().push(whole.port())) << site().output();
    EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded))
        << site().output();
    EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
    const std::uint64_t sent = whole.consoleBytes();
    endConsole();
    return sent;
  }
};

// Waits until the site's resume store holds the first `count` bytes of `content` as
// the file `name` of some package: what a console sent has then been taken, not just
// queued on the site's socket.
bool waitUntilStored(const std::string& driveC, const std::string& name, const std::string& content,
                     std::uint64_t count) {
  namespace fs = std::filesystem;
  const std::string store = driveC + "/SITE_RESUME";
  const auto stored = [&] {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(store, ignored)) {
      const auto held = readHostFile(entry.path().string() + "/" + name);
      if (held && held->size() >= count && held->compare(0, count, content, 0, count) == 0) return true;
    }
    return false;
  };
  if (!waitForFolderChange(driveC, [&] { return fs::exists(store); })) return false;
  std::string folder;
  if (!waitForFolderChange(store, [&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(store, ignored)) {
          if (fs::exists(entry.path() / name)) folder = entry.path().string();
        }
        return !folder.empty();
      })) {
    return false;
  }
  return waitForFolderChange(folder, stored);
}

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
  ASSERT_EQ(brokenPush(package.path(), breakAt), breakAt);
  const std::uint64_t next = installingPush(package.path());

  // Beyond the package: the piece cut short, the lists and every packet's header.
  const std::uint64_t wire = breakAt + next;
  const std::uint64_t overhead = 16 * 1024;
  EXPECT_LE(wire, size + kPiece + overhead);
  EXPECT_LE(next, size - breakAt + kPiece + overhead);
  std::cout << "package of " << size << " bytes, link broken after " << breakAt << ": the next push sent "
            << next << " bytes, " << wire << " in all (" << static_cast<double>(wire) / size
            << " of the package)\n";
}

// Each break leaves the start of the piece it cut short on the site: the next push
// sends the rest of that piece, not the piece again, so that many breaks cost
// hardly more than the package.
TEST_F(ResumedPush, EachPushAfterABreakSendsOnlyTheRestOfThePieceCutShort) {
  constexpr std::uint64_t kPiece = brisvane::kExtensionPieceSize;
  PackageFolder package;
  package.addFile("big.dat", pieceContent(8 * kPiece + 12345));
  const std::uint64_t size = packageBytes(package.path());
  // Each console breaks this many bytes into its own push, inside a piece.
  const std::uint64_t breaks[] = {2 * kPiece + kPiece / 3, 2 * kPiece + kPiece / 2};
  std::uint64_t wire = 0;
  for (const std::uint64_t breakAt : breaks) wire += brokenPush(package.path(), breakAt);
  wire += installingPush(package.path());
  // Beyond the package: for each break, at most a block of the piece it cut short
  // and the piece lists, and every packet's header.
  const std::uint64_t overhead = 16 * 1024;
  EXPECT_LE(wire, size + std::size(breaks) * overhead) << site().output();
  std::cout << "package of " << size << " bytes, " << std::size(breaks) << " pushes broken off: " << wire
            << " bytes in all (" << static_cast<double>(wire) / size << " of the package)\n";
}

// The link falls silent mid-piece and the console is given up (killed, say): the
// site still holds its session. The operator's next push of the same package is
// not turned away as busy but takes the session over, and sends only the rest.
TEST_F(ResumedPush, TheNextPushTakesOverASessionTheSiteStillHolds) {
  constexpr std::uint64_t kPiece = brisvane::kExtensionPieceSize;
  PackageFolder package;
  // Bytes that do not shrink, so that the pieces go as they are on either link and the
  // link falls silent where the test says.
  std::string content(6 * kPiece + 777, '\0');
  std::mt19937 bytes(5);
  for (char& byte : content) byte = static_cast<char>(bytes() & 0xff);
  package.addFile("big.dat", content);
  const std::uint64_t size = packageBytes(package.path());
  const std::uint64_t freezeAt = 3 * kPiece + kPiece / 3;
  ASSERT_EQ(console().usePackage(package.path()), 0);
  // The console waits inside a send that the silent link never takes: the relay
  // wakes its thread when it falls silent.
  const DWORD consoleThread = GetCurrentThreadId();
  FlippingRelay silent(site().port(), {.spoil = false,
                                       .freezesAfter = freezeAt,
                                       .cut = [consoleThread] { PostThreadMessageA(consoleThread, WM_NULL, 0, 0); }});
  console().connect(silent.port());
  ASSERT_TRUE(console().pumpUntil([&] { return silent.consoleBytes() >= freezeAt; }));
  // The three whole pieces before the silence have reached the site's store (a slow
  // site may still be reading them when the link falls silent).
  ASSERT_TRUE(waitUntilStored(machine().driveC(), "big.dat", content, 3 * kPiece)) << site().output();
  dropConsole();  // gone without a word reaching the site

  ASSERT_EQ(console().usePackage(package.path()), 0);
  FlippingRelay direct(site().port(), {.spoil = false});
  ASSERT_TRUE(console().push(direct.port())) << site().output();
  EXPECT_FALSE(console().received(brisvane::kMsgSiteBusy));
  EXPECT_TRUE(console().received(brisvane::kMsgUpdateStateOffset + brisvane::kStateSetupSucceeded))
      << site().output();
  EXPECT_TRUE(site().waitForLine("took the session over")) << site().output();
  EXPECT_TRUE(site().waitForLine("site: setup succeeded"));
  endConsole();
  EXPECT_LE(direct.consoleBytes(), size - freezeAt + kPiece + 16 * 1024) << site().output();
  std::cout << "package of " << size << " bytes, link silent after " << freezeAt
            << ": the push that took over sent " << direct.consoleBytes() << " bytes, "
            << static_cast<double>(freezeAt + direct.consoleBytes()) / size << " of the package in all\n";
}

}  // namespace
}  // namespace testsupport
