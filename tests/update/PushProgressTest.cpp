// The console's view of a push: which file the site did not acknowledge, and which
// state reports it believes.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "protocol/UpdatePackets.h"
#include "tests/support/RowName.h"
#include "update/PushProgress.h"

namespace {

using testsupport::PrintTo;

TEST(PushProgress, NamesTheFirstFileTheSiteDidNotAcknowledge) {
  brisvane::PushProgress push;
  push.beginTransaction();
  for (const char* name : {"a.txt", "setup.exe", "a.txt", "b.txt"}) push.fileSent(name);
  push.fileAcknowledged("b.txt");
  push.fileAcknowledged("a.txt");
  push.fileAcknowledged("unknown.txt");  // counts for nothing
  push.fileAcknowledged("setup.exe");
  push.packageSent();
  EXPECT_TRUE(push.packageWasSent());
  // One of the two files named a.txt was not written.
  EXPECT_STREQ(push.unacknowledgedFile(), "a.txt");
  push.fileAcknowledged("a.txt");
  EXPECT_STREQ(push.unacknowledgedFile(), "");

  push.beginTransaction();
  EXPECT_FALSE(push.packageWasSent());
  EXPECT_STREQ(push.unacknowledgedFile(), "");
}

struct OrderRow {
  const char* name;
  bool setupAsked;
  std::vector<int> states;
  std::size_t believed;  // how many of them, from the first, are believed
};

class StateOrder : public ::testing::TestWithParam<OrderRow> {};

TEST_P(StateOrder, BelievesStatesOnlyAfterTheRequestAndInTheirOrder) {
  brisvane::PushProgress push;
  if (GetParam().setupAsked) push.setupAsked();
  std::size_t believed = 0;
  for (const int state : GetParam().states) {
    if (!push.acceptState(state)) break;
    ++believed;
  }
  EXPECT_EQ(believed, GetParam().believed);
  // Once one is refused, nothing more is believed.
  if (believed < GetParam().states.size()) {
    EXPECT_FALSE(push.acceptState(brisvane::kStateSetupSucceeded));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StateOrder,
    ::testing::Values(OrderRow{"installed", true, {206, 208, 209, 211, 212, 214}, 6},
                      OrderRow{"noIdentity", true, {205}, 1},
                      OrderRow{"applicationKept", true, {206, 207}, 2},
                      OrderRow{"backupFailed", true, {206, 208, 209, 210}, 4},
                      OrderRow{"setupFailedRestored", true, {206, 208, 209, 211, 212, 213}, 6},
                      OrderRow{"setupFailedNotRestored", true, {206, 208, 209, 211, 212, 218, 213}, 7},
                      OrderRow{"setupRefused", true, {213}, 1},
                      OrderRow{"packageRefused", true, {215, 205}, 2},
                      OrderRow{"packageRefusedThenInstalls", true, {215, 206}, 1},
                      OrderRow{"beforeTheRequest", false, {214}, 0},
                      OrderRow{"successAtOnce", true, {214}, 0},
                      OrderRow{"stepSkipped", true, {206, 208, 211, 212, 214}, 2},
                      OrderRow{"neverSent", true, {206, 215}, 1},
                      OrderRow{"afterTheOutcome", true, {206, 208, 209, 211, 212, 214, 213}, 6},
                      OrderRow{"repeated", true, {206, 206}, 1},
                      OrderRow{"restoreFailedThenSuccess", true, {206, 208, 209, 211, 212, 218, 214}, 6}),
    testsupport::RowName());

}  // namespace
