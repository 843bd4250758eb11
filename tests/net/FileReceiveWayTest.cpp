/*
 * Checks how the way of receiving a file, moving or copying, is chosen from reported costs. The
 * tests feed made-up times into the planner instead of receiving data, so the outcome does not
 * depend on the machine. The choice is state shared by the whole process, which the fixture clears
 * around each test.
 */
#include "platform/net/FileReceiveWay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using platform::FileReceiveWay;

class FileReceiveWayTest : public ::testing::Test {
 protected:
  // Cleared before and after, so that neither a way fixed earlier nor one left by this test
  // affects another.
  FileReceiveWayTest() { platform::setFileReceiveWay(std::nullopt); }
  ~FileReceiveWayTest() override { platform::setFileReceiveWay(std::nullopt); }

  // Plans receives of a MiB and reports each as costing `moveNanosPerMiB` or
  // `copyNanosPerMiB`, until a way is chosen or `limit` receives have gone.
  static std::optional<FileReceiveWay> measure(std::int64_t moveNanosPerMiB, std::int64_t copyNanosPerMiB, int limit) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // Progress is kept by the planner, not here, so a second call continues the measurement where
    // the first stopped.
    for (int round = 0; round < limit && !platform::chosenFileReceiveWay(); ++round) {
      const platform::FileReceivePlan plan = platform::planFileReceive(kMiB);
      EXPECT_TRUE(plan.timed) << "a large receive is measured until the choice";
      platform::noteFileReceive(plan.way, kMiB, plan.way == FileReceiveWay::Move ? moveNanosPerMiB : copyNanosPerMiB);
    }
    return platform::chosenFileReceiveWay();
  }
};

struct CostCase {
  const char* name;
  std::int64_t move;
  std::int64_t copy;
  FileReceiveWay expected;
};

// Adds the parameter to the plain fixture, so the cost cases get the same clearing as the other
// tests.
class FileReceiveWayChoice : public FileReceiveWayTest, public ::testing::WithParamInterface<CostCase> {};

const CostCase kCosts[] = {
    {"CopyingCheaper", 320'000, 260'000, FileReceiveWay::Copy},
    {"MovingCheaper", 150'000, 260'000, FileReceiveWay::Move},
};

INSTANTIATE_TEST_SUITE_P(Costs, FileReceiveWayChoice, ::testing::ValuesIn(kCosts),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_P(FileReceiveWayChoice, TheWayCheaperPerByteIsKeptOnceBothCarriedTheirSample) {
  // The sample is in bytes; shifting by 20 gives MiB, which equals the number of receives, as each
  // carries one MiB.
  const int sampleMiB = static_cast<int>(platform::kFileReceiveSample >> 20);
  // Both ways need a full sample, so one receive fewer than two samples must leave the choice
  // open. With a sample of 4 MiB, say, 7 receives decide nothing and the eighth, made by the next
  // call, does.
  EXPECT_EQ(measure(GetParam().move, GetParam().copy, 2 * sampleMiB - 1), std::nullopt)
      << "no choice before each way has carried its sample";
  EXPECT_EQ(measure(GetParam().move, GetParam().copy, 1), GetParam().expected);
  const platform::FileReceivePlan after = platform::planFileReceive(std::size_t{1} << 20);
  EXPECT_EQ(after.way, GetParam().expected);
  EXPECT_FALSE(after.timed) << "nothing is measured once chosen";
}

TEST_F(FileReceiveWayTest, ASmallReceiveIsCopiedAndNotMeasured) {
  // Fixing the way to Move shows that the size limit overrides even a chosen way: one byte below
  // it is copied, and exactly at it the chosen way applies.
  platform::setFileReceiveWay(FileReceiveWay::Move);
  const platform::FileReceivePlan small = platform::planFileReceive(platform::kSmallFileReceive - 1);
  EXPECT_EQ(small.way, FileReceiveWay::Copy);
  EXPECT_FALSE(small.timed);
  EXPECT_EQ(platform::planFileReceive(platform::kSmallFileReceive).way, FileReceiveWay::Move);
}

TEST_F(FileReceiveWayTest, AFixedWayHoldsAndTheMeasurementCanStartAgain) {
  platform::setFileReceiveWay(FileReceiveWay::Copy);
  EXPECT_EQ(platform::chosenFileReceiveWay(), FileReceiveWay::Copy);
  EXPECT_FALSE(platform::planFileReceive(std::size_t{1} << 20).timed);
  // Setting no way drops the fixed one, so a large receive is timed again.
  platform::setFileReceiveWay(std::nullopt);
  EXPECT_EQ(platform::chosenFileReceiveWay(), std::nullopt);
  EXPECT_TRUE(platform::planFileReceive(std::size_t{1} << 20).timed);
}

}  // namespace
