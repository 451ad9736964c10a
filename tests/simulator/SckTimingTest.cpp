// The simulated chip's SCK timing: the clock its latched fuses select, the
// shortest phases it records, and the edges it misses when the timing is
// enforced.
#include "ChipDriver.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

#include <string>

using simulator::TargetDevice;

namespace {

struct SckCase {
    const char* pszName;
    DWORD nPhaseUs;
    bool bEnforced;
    bool bAnswers;
};

class SckTimingTest : public testing::TestWithParam<SckCase> {};

// A factory ATtiny2313 runs at 1 MHz: phases of 2 us are the shortest it
// can follow.
TEST_P(SckTimingTest, ShortPhasesAreMissedOnlyWhenEnforced)
{
    platform::SimulatedMachine machine;
    TargetDevice chip([&machine] { return machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313"));
    ChipDriver driver(chip, machine);
    ASSERT_EQ(chip.ClockKHz(), 1000U);
    chip.SetEnforceSckTiming(GetParam().bEnforced);
    driver.PowerUp();
    driver.SetPhaseMicroseconds(GetParam().nPhaseUs);
    EXPECT_EQ(driver.Enable(), GetParam().bAnswers);
    EXPECT_EQ(chip.ShortestSckHighNs(), GetParam().nPhaseUs * 1000);
    EXPECT_EQ(chip.ShortestSckLowNs(), GetParam().nPhaseUs * 1000);
}

INSTANTIATE_TEST_SUITE_P(Phases, SckTimingTest,
                         testing::Values(SckCase{"TooShortEnforced", 1, true, false},
                                         SckCase{"TooShortNotEnforced", 1, false, true},
                                         SckCase{"LongEnough", 2, true, true}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(SckClockTest, ClockFollowsTheLatchedFuses)
{
    platform::SimulatedMachine machine;
    const auto clockOf = [&](const char* pszPart) {
        return TargetDevice([&machine] { return machine.Microseconds(); }, *simulator::FindChipByName(pszPart))
            .ClockKHz();
    };
    EXPECT_EQ(clockOf("AT90S2313"), 4000U);
    EXPECT_EQ(clockOf("ATtiny13A"), 1200U);
    EXPECT_EQ(clockOf("ATmega328P"), 1000U);
    EXPECT_EQ(clockOf("ATmega8A"), 1000U);
}

}  // namespace
