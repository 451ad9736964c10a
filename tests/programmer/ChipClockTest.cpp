// The chip's clock from its fuses, by the data sheets' clock tables, and
// the serial clock each clock allows.
#include "ChipClock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks two calculations: the clock a chip runs at according to its fuse bytes, and the serial
// clock that such a clock allows. Each has its own parameterized suite, whose rows carry the input
// and the expected result, so covering another setting means adding a row. Both functions are
// called directly, with no simulated machine behind them. In both tables 0 Hz stands for a clock
// the fuses cannot tell.
struct FuseClockCase {
    const char* pszPart;
    BYTE byLow;
    std::uint32_t nHz;  // 0: the fuses name a clock from the board
};

class FuseClockTest : public testing::TestWithParam<FuseClockCase> {};

TEST_P(FuseClockTest, ClockIsTheOscillatorTheFusesSelect)
{
    // The lookup is dereferenced unchecked, so every part name in the table must be one that
    // FindPartByName knows.
    const PartInfo& part = *FindPartByName(GetParam().pszPart);
    FuseBytes fuses{};
    // The other fuse bytes keep their factory values, so a row's result depends on its low byte
    // alone.
    for (std::size_t n = 0; n < kFuseBytes; ++n)
        fuses[n] = part.fuses[n].byFactory;
    fuses[static_cast<std::size_t>(FuseByte::Low)] = GetParam().byLow;
    EXPECT_EQ(FuseClockHz(part, fuses), GetParam().nHz);
}

// Factory values first, then CKDIV8 unprogrammed, then the other settings
// of each clock table.
INSTANTIATE_TEST_SUITE_P(
    Parts, FuseClockTest,
    testing::Values(FuseClockCase{"ATtiny2313", 0x64, 1000000}, FuseClockCase{"ATtiny2313A", 0x64, 1000000},
                    FuseClockCase{"ATtiny4313", 0x64, 1000000}, FuseClockCase{"ATmega328P", 0x62, 1000000},
                    FuseClockCase{"ATtiny13A", 0x6A, 1200000}, FuseClockCase{"ATtiny85", 0x62, 1000000},
                    FuseClockCase{"ATtiny84A", 0x62, 1000000}, FuseClockCase{"ATmega8A", 0xE1, 1000000},
                    FuseClockCase{"ATmega168PA", 0x62, 1000000}, FuseClockCase{"ATtiny2313", 0xE4, 8000000},
                    FuseClockCase{"ATmega328P", 0xE2, 8000000}, FuseClockCase{"ATtiny13A", 0x7A, 9600000},
                    FuseClockCase{"ATtiny25", 0xE2, 8000000}, FuseClockCase{"ATtiny44A", 0xE2, 8000000},
                    FuseClockCase{"ATmega48PA", 0xE2, 8000000}, FuseClockCase{"ATtiny2313", 0xE2, 4000000},
                    FuseClockCase{"ATtiny2313", 0x66, 16000}, FuseClockCase{"ATtiny2313", 0xE0, 0},
                    FuseClockCase{"ATtiny2313", 0xEF, 0}, FuseClockCase{"ATtiny2313", 0xE1, 0},
                    FuseClockCase{"ATtiny13A", 0x79, 4800000}, FuseClockCase{"ATtiny13A", 0x7B, 128000},
                    FuseClockCase{"ATtiny13A", 0x78, 0}, FuseClockCase{"ATtiny85", 0xE4, 128000},
                    FuseClockCase{"ATtiny85", 0xE0, 0}, FuseClockCase{"ATtiny85", 0xE6, 0},
                    FuseClockCase{"ATtiny84A", 0xE4, 128000}, FuseClockCase{"ATtiny84A", 0xE3, 0},
                    FuseClockCase{"ATmega8A", 0xE2, 2000000}, FuseClockCase{"ATmega8A", 0xE3, 4000000},
                    FuseClockCase{"ATmega8A", 0xE4, 8000000}, FuseClockCase{"ATmega8A", 0x64, 8000000},
                    FuseClockCase{"ATmega8A", 0xE0, 0}, FuseClockCase{"ATmega8A", 0xE5, 0},
                    FuseClockCase{"ATmega328P", 0xE3, 128000}, FuseClockCase{"ATmega328P", 0x63, 16000},
                    FuseClockCase{"ATmega328P", 0xE1, 0}, FuseClockCase{"ATmega328P", 0xFF, 0},
                    FuseClockCase{"AT90S2313", 0x00, 0}),
    [](const auto& info) {
        // Test names must be unique, so a part and low byte may appear together only once. The
        // byte is written in decimal: 0x64 on the ATtiny2313 gives ATtiny2313_100.
        return std::string(info.param.pszPart) + "_" + std::to_string(static_cast<int>(info.param.byLow));
    });

struct SckCase {
    std::uint32_t nChipHz;
    std::uint32_t nSckHz;
};

class FastestSckTest : public testing::TestWithParam<SckCase> {};

// Each phase lasts 2 cycles (3 from 12 MHz) of the chip's clock 10 %
// slow.
TEST_P(FastestSckTest, EachPhaseHoldsTheDataSheetsCyclesOfASlowOscillator)
{
    // At 1 MHz, 10 % slow leaves 900000 cycles a second; two phases of 2 cycles take 4 of them,
    // giving 225000 Hz. At 12 MHz the two phases take 6 cycles: 10800000 / 6 = 1800000 Hz.
    EXPECT_EQ(FastestSckHz(GetParam().nChipHz), GetParam().nSckHz);
}

// 11999999 and 12000000 pin the step from 2 to 3 cycles, where the serial clock drops although the
// chip is faster. The first also shows rounding down: 2699999.775 becomes 2699999.
INSTANTIATE_TEST_SUITE_P(Clocks, FastestSckTest,
                         testing::Values(SckCase{1000000, 225000}, SckCase{8000000, 1800000}, SckCase{9600000, 2160000},
                                         SckCase{11999999, 2699999}, SckCase{12000000, 1800000},
                                         SckCase{16000000, 2400000}, SckCase{16000, 3600}, SckCase{0, 0}));

}  // namespace
