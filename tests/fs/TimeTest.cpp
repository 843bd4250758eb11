#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fs/Time.h"
#include "tests/support/RowName.h"

namespace {

using testsupport::PrintTo;

class TimeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A leftover from either source would fix the time for later tests that expect the real clock.
    platform::setClockOverride(std::nullopt);
    unsetenv("BRISVANE_CLOCK");
  }
};

TEST_F(TimeTest, BuildsFromPartsAndFormatsInLocalTime) {
  const CTime moment(2004, 5, 21, 14, 7, 9);
  EXPECT_EQ(moment.GetYear(), 2004);
  EXPECT_EQ(moment.GetMonth(), 5);
  EXPECT_EQ(moment.GetDay(), 21);
  EXPECT_EQ(moment.GetHour(), 14);
  EXPECT_EQ(moment.GetMinute(), 7);
  EXPECT_EQ(moment.GetSecond(), 9);
  // Days count from Sunday as 1, so Friday is 6.
  EXPECT_EQ(moment.GetDayOfWeek(), 6);  // a Friday
  EXPECT_STREQ(moment.Format("%Y/%m/%d-%H:%M"), "2004/05/21-14:07");
  // Parts go in as local time and GetTime gives a time_t-style count; building from that count
  // must lead back to the same moment.
  EXPECT_EQ(CTime(moment.GetTime()), moment);
  EXPECT_STREQ(moment.Format(""), "");
}

TEST_F(TimeTest, TheClockOverrideFixesNow) {
  platform::setClockOverride(CTime(2004, 5, 21, 14, 7, 0).GetTime());
  EXPECT_STREQ(CTime::GetCurrentTime().Format("%Y/%m/%d-%H:%M"), "2004/05/21-14:07");
  platform::setClockOverride(std::nullopt);
  // With the override gone the real clock shows through; a year after 2020 cannot be mistaken for
  // the fixed 2004.
  EXPECT_GT(CTime::GetCurrentTime().GetYear(), 2020);
}

struct ClockSetting {
  const char* name;
  const char* value;
  const char* expected;  // nullptr: the setting is ignored
};

class ClockFromEnvironment : public TimeTest, public ::testing::WithParamInterface<ClockSetting> {};

TEST_P(ClockFromEnvironment, FixesNowWhenWellFormed) {
  // The final 1 replaces a value already set in the environment.
  setenv("BRISVANE_CLOCK", GetParam().value, 1);
  const CString now = CTime::GetCurrentTime().Format("%Y/%m/%d-%H:%M:%S");
  if (GetParam().expected != nullptr) {
    EXPECT_STREQ(now, GetParam().expected);
  } else {
    // A malformed value must have no effect, so the real time is expected; the formatted text is
    // printed if it is not.
    EXPECT_GT(CTime::GetCurrentTime().GetYear(), 2020) << now.GetString();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ClockFromEnvironment,
                         ::testing::Values(ClockSetting{"Minutes", "2004-05-21 14:07", "2004/05/21-14:07:00"},
                                           ClockSetting{"Seconds", "2004-05-21 14:07:30", "2004/05/21-14:07:30"},
                                           ClockSetting{"Garbage", "yesterday", nullptr},
                                           ClockSetting{"TrailingText", "2004-05-21 14:07 UTC", nullptr}),
                         testsupport::RowName());

TEST_F(TimeTest, TheProgrammaticOverrideWinsOverTheEnvironment) {
  // The two sources name different years, so the year alone tells which one was used.
  setenv("BRISVANE_CLOCK", "1999-12-31 23:59", 1);
  platform::setClockOverride(CTime(2004, 5, 21, 14, 7, 0).GetTime());
  EXPECT_EQ(CTime::GetCurrentTime().GetYear(), 2004);
}

}  // namespace
