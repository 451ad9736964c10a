// What a simulated chip's latitude varies within the data sheets' bounds:
// the fixed table holds every value of every setting, the random choice is
// repeatable and stays within the bounds, a write or an erase takes the
// latitude's share of the data sheet's time, and an internal RC oscillator
// (never a crystal) runs at its share of the nominal clock, which the SCK
// phases it takes follow.
#include "ChipDriver.h"
#include "ChipLatitude.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <tuple>
#include <utility>

using simulator::ChipLatitude;
using simulator::OpenBits;
using simulator::TargetDevice;

namespace {

// The three values the random choice has to reach, for the bits before programming is enabled and
// for the answers alike; the seed test compares its counts with the size of this array.
constexpr OpenBits kAllOpenBits[] = {OpenBits::Echo, OpenBits::Undriven, OpenBits::Arbitrary};

TEST(LatitudeSettingsTest, HoldEachValueOfEachSettingAndEachPairOfOpenBits)
{
    std::set<std::pair<OpenBits, OpenBits>> openBits;
    std::set<std::uint32_t> busy;
    std::set<std::uint32_t> clocks;
    std::set<std::string> names;
    // Values are gathered into sets, so repeated ones collapse and the sizes and contents checked
    // after the loop tell how much the table covers.
    for (const ChipLatitude& latitude : simulator::LatitudeSettings()) {
        openBits.emplace(latitude.beforeEnable, latitude.answers);
        busy.insert(latitude.nBusyPercent);
        clocks.insert(latitude.nClockPercent);
        const std::string strName = simulator::Describe(latitude, true);
        // GoogleTest accepts only letters, digits and underscores in the names of parameterized
        // tests, so the second form of Describe must hold nothing else.
        EXPECT_TRUE(std::ranges::all_of(strName, [](char ch) { return std::isalnum(ch) != 0 || ch == '_'; }))
            << strName;
        names.insert(strName);
    }
    // Three values before enabling times three for the answers make 9 pairs; one missing
    // combination leaves the set at 8.
    EXPECT_EQ(openBits.size(), 9u);
    EXPECT_EQ(busy, (std::set<std::uint32_t>{simulator::kShortestBusyPercent, 40, 100}));
    EXPECT_EQ(clocks, (std::set<std::uint32_t>{simulator::kSlowestClockPercent, 100, simulator::kFastestClockPercent}));
    EXPECT_EQ(names.size(), simulator::LatitudeSettings().size()) << "a name of its own each";
}

TEST(LatitudeSettingsTest, DescribeNamesEverySetting)
{
    // The braces fill the fields by position: open bits before enabling, open bits of the answers,
    // seed, busy percent, clock percent. The two open-bit values differ, as do the three numbers,
    // so a mix-up would show in the text.
    const ChipLatitude latitude{OpenBits::Echo, OpenBits::Arbitrary, 7, 40, 90};
    EXPECT_EQ(simulator::Describe(latitude), "echo, then arbitrary (seed 7), busy 40 %, RC clock 90 %");
    EXPECT_EQ(simulator::Describe(latitude, true), "echo_then_arbitrary_7_busy40_clock90");
}

TEST(ChooseLatitudeTest, IsTheSameForTheSameSeedAndStaysWithinTheBounds)
{
    std::set<OpenBits> before;
    std::set<OpenBits> answers;
    std::set<std::uint32_t> busy;
    for (std::uint32_t nSeed = 1; nSeed <= 500; ++nSeed) {
        const ChipLatitude latitude = simulator::ChooseLatitude(nSeed);
        // Two separate calls with one seed are compared through their descriptions, which name
        // each of the five settings.
        EXPECT_EQ(simulator::Describe(latitude), simulator::Describe(simulator::ChooseLatitude(nSeed)));
        EXPECT_EQ(latitude.nSeed, nSeed);
        EXPECT_GE(latitude.nBusyPercent, simulator::kShortestBusyPercent);
        EXPECT_LE(latitude.nBusyPercent, 100u);
        EXPECT_GE(latitude.nClockPercent, simulator::kSlowestClockPercent);
        EXPECT_LE(latitude.nClockPercent, simulator::kFastestClockPercent);
        before.insert(latitude.beforeEnable);
        answers.insert(latitude.answers);
        busy.insert(latitude.nBusyPercent);
    }
    EXPECT_EQ(before.size(), std::size(kAllOpenBits));
    EXPECT_EQ(answers.size(), std::size(kAllOpenBits));
    // A choice that stayed within the bounds but took only a few values would pass the checks in
    // the loop; this one catches it.
    EXPECT_GT(busy.size(), 50u) << "the busy time spread over its range";
}

// An ATtiny2313 on the chip's own pins, programming enabled.
class LatitudeChip {
public:
    // The latitude is set before power-up, so it already holds for the enabling frame. The driver
    // keeps its default phase of 0 us, so frames add no waiting of their own and the tests can
    // place the end of a write to the microsecond.
    explicit LatitudeChip(const ChipLatitude& latitude)
    {
        m_chip.SetLatitude(latitude);
        m_driver.PowerUp();
        EXPECT_TRUE(m_driver.Enable());
    }

    // Whether Poll RDY/BSY says busy.
    bool Busy() { return (m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01) != 0; }

    const simulator::ChipFacts& m_facts = *simulator::FindChipByName("ATtiny2313");
    platform::SimulatedMachine m_machine;
    // Members are initialized in the order of declaration: the facts and the machine must come
    // before the chip, and the chip before the driver that refers to it. The clock function
    // captures this object, so a copy's chip would still read the first object's machine.
    TargetDevice m_chip{[this] { return m_machine.Microseconds(); }, m_facts};
    ChipDriver m_driver{m_chip, m_machine};
};

class BusyShareTest : public testing::TestWithParam<std::uint32_t> {};

// Page write, EEPROM write, fuse write and chip erase each end at the
// share of their data sheet time, not a microsecond before.
TEST_P(BusyShareTest, WritesAndEraseEndAtTheLatitudesShareOfTheDataSheetsTime)
{
    const std::uint32_t nPercent = GetParam();
    LatitudeChip chip({OpenBits::Undriven, OpenBits::Arbitrary, 1, nPercent, 100});
    const simulator::ChipFacts& facts = chip.m_facts;
    // The fuse write sends the factory low byte again, so the clock selection does not change
    // under the erase that follows.
    const struct {
        const char* pszName;
        ChipDriver::Bytes frame;
        std::uint32_t nLongestUs;
    } writes[] = {
        {"page write", {0x4C, 0x00, 0x00, 0x00}, facts.nFlashWriteUs},
        {"EEPROM write", {0xC0, 0x00, 0x03, 0x5A}, facts.nEepromWriteUs},
        {"fuse write", {0xAC, 0xA0, 0x00, facts.Fuse(simulator::FuseByte::Low).byFactory}, facts.nFuseWriteUs},
        {"chip erase", {0xAC, 0x80, 0x00, 0x00}, facts.nEraseUs},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.pszName);
        chip.m_driver.Send(write.frame);
        // Whole-number arithmetic: 4500 us at 40 % would give 1800 us, busy at 1799 and ready at
        // 1800. The result must be at least 1, since the subtraction below is unsigned. Each write
        // has ended before the next frame is sent.
        const std::uint32_t nBusyUs = write.nLongestUs * nPercent / 100;
        chip.m_machine.DelayMicroseconds(nBusyUs - 1);
        EXPECT_TRUE(chip.Busy());
        chip.m_machine.DelayMicroseconds(1);
        EXPECT_FALSE(chip.Busy());
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, BusyShareTest, testing::Values(simulator::kShortestBusyPercent, 40u, 100u));

TEST(BusyShareTest, AWriteTimeSetOnTheChipOverridesTheShare)
{
    LatitudeChip chip({OpenBits::Undriven, OpenBits::Arbitrary, 1, simulator::kShortestBusyPercent, 100});
    // The 30 here is in milliseconds: the chip must still be busy after 29999 us and ready at
    // 30000, although the latitude asks for the shortest share.
    chip.m_chip.SetWriteTime(30);
    chip.m_driver.Send({0xC0, 0x00, 0x03, 0x5A});
    chip.m_machine.DelayMicroseconds(29999);
    EXPECT_TRUE(chip.Busy());
    chip.m_machine.DelayMicroseconds(1);
    EXPECT_FALSE(chip.Busy());
}

TEST(ClockShareTest, OnlyAnInternalOscillatorRunsAtTheLatitudesShare)
{
    for (const std::uint32_t nPercent :
         {simulator::kSlowestClockPercent, std::uint32_t{100}, simulator::kFastestClockPercent}) {
        SCOPED_TRACE(nPercent);
        const ChipLatitude latitude{OpenBits::Undriven, OpenBits::Arbitrary, 1, 100, nPercent};
        LatitudeChip tiny(latitude);
        // At 90 % this is 8000 * 90 / 100 = 7200, divided by 8 = 900 kHz; at 100 % it is 1000 kHz.
        EXPECT_EQ(tiny.m_chip.ClockKHz(), 8000 * nPercent / 100 / 8) << "the 8 MHz RC oscillator, CKDIV8";
        // CKSEL 1111 and CKDIV8 unprogrammed: the board's 8 MHz crystal.
        tiny.m_chip.SetBoardClockKHz(8000);
        // In the high byte 0xDF only bit 5 is 0, which keeps SPIEN programmed.
        tiny.m_chip.SetFuses({0xFF, 0xDF, 0xFF});
        tiny.m_driver.ReleaseReset();
        EXPECT_EQ(tiny.m_chip.ClockKHz(), 8000u) << "a crystal runs at its own";

        platform::SimulatedMachine machine;
        TargetDevice design([&machine] { return machine.Microseconds(); });
        design.SetLatitude(latitude);
        EXPECT_EQ(design.ClockKHz(), TargetDevice::kCrystalKHz);
    }
}

// A factory ATtiny2313 is at 1 MHz: 2 us phases are its shortest at 100 %,
// too short at 90 %, and 3 us are enough then.
TEST(ClockShareTest, ASlowOscillatorMissesPhasesItsNominalClockWouldTake)
{
    // Two phases of 2 us show the limit: at 1000 kHz one lasts 2 clock cycles, at 900 kHz only
    // 1.8, while 3 us give 2.7. The U suffixes keep the tuples of one type, which the braced list
    // needs.
    for (const auto& [nPercent, nPhaseUs, bAnswers] :
         {std::tuple{100U, 2U, true}, std::tuple{simulator::kSlowestClockPercent, 2U, false},
          std::tuple{simulator::kSlowestClockPercent, 3U, true}}) {
        SCOPED_TRACE(testing::Message() << nPercent << " %, " << nPhaseUs << " us");
        platform::SimulatedMachine machine;
        TargetDevice chip([&machine] { return machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313"));
        chip.SetLatitude({OpenBits::Undriven, OpenBits::Arbitrary, 1, 100, nPercent});
        // Without this call the test would not depend on phase length; LatitudeChip leaves it out
        // and clocks with phases of 0 us.
        chip.SetEnforceSckTiming(true);
        ChipDriver driver(chip, machine);
        driver.SetPhaseMicroseconds(nPhaseUs);
        driver.PowerUp();
        EXPECT_EQ(driver.Enable(), bAnswers);
    }
}

}  // namespace
