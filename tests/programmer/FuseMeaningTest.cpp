// What the window says of fuse and lock bits: a line for every bit any row
// of the parts table names, the clock the fuses select in the data sheets'
// words, the lock level a lock byte sets, and what a value the guard refuses
// would leave the chip needing.
#include "FuseMeaning.h"
#include "Fuses.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

// The names come from the parts table itself, so a new row with a bit name BitMeaning does not
// know fails here. A null entry is a bit the part does not name, and the short circuit keeps it
// from reaching BitMeaning.
TEST(FuseMeaningTest, EveryBitAnyPartNamesHasItsLine)
{
    for (const PartInfo& part : Parts()) {
        for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
            for (const char* pszName : part.Fuse(byte).bitNames)
                EXPECT_TRUE(pszName == nullptr || !BitMeaning(pszName).empty()) << part.pszName << " " << pszName;
        }
        for (const char* pszName : part.lockBitNames)
            EXPECT_TRUE(pszName == nullptr || !BitMeaning(pszName).empty()) << part.pszName << " " << pszName;
    }
    EXPECT_EQ(BitMeaning("CKDIV8"), "divide the clock by 8");
    // An unknown name has to give an empty text, or the loops above could not notice a missing
    // line.
    EXPECT_TRUE(BitMeaning("NOSUCHBIT").empty());
}

// The fuse bytes stand in the order low, high, extended. For the ATmega328P, 0x62 and 0xE2 differ
// only in bit 7 (CKDIV8): a fuse bit counts as programmed when it is 0, so 0x62 adds the division
// by 8.
struct ClockCase {
    const char* pszPart;
    FuseBytes fuses;
    const char* pszWords;
};

class ClockInWordsTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockInWordsTest, SaysTheClockTheFusesSelect)
{
    const ClockCase& c = GetParam();
    // pszPart must name a row of the parts table, because the lookup's result is dereferenced
    // directly.
    EXPECT_EQ(ClockInWords(*FindPartByName(c.pszPart), c.fuses), c.pszWords);
}

// Each from the part's data sheet table of clock sources (parts.md).
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockInWordsTest,
    testing::Values(
        ClockCase{"ATmega328P", {0x62, 0xD9, 0xFF}, "internal 8 MHz RC oscillator, divided by 8: 1 MHz"},
        ClockCase{"ATmega328P", {0xE2, 0xD9, 0xFF}, "internal 8 MHz RC oscillator"},
        ClockCase{"ATmega328P", {0xE0, 0xD9, 0xFF}, "an external clock signal on XTAL1/CLKI"},
        ClockCase{"ATmega328P", {0x7F, 0xD9, 0xFF}, "a crystal or ceramic resonator on XTAL1-XTAL2, divided by 8"},
        ClockCase{"ATmega328P",
                  {0xE1, 0xD9, 0xFF},
                  "a value its data sheet reserves: the chip does not "
                  "run on it"},
        ClockCase{"ATtiny13A", {0x6A, 0xFF, 0xFF}, "internal 9.6 MHz RC oscillator, divided by 8: 1.2 MHz"},
        ClockCase{"ATtiny85", {0xE4, 0xDF, 0xFF}, "internal 128 kHz RC oscillator"},
        ClockCase{"ATtiny85", {0xE6, 0xDF, 0xFF}, "a 32.768 kHz watch crystal on XTAL1-XTAL2"},
        ClockCase{"ATmega8A", {0xE4, 0xD9, 0xFF}, "internal 8 MHz RC oscillator"},
        ClockCase{
            "ATmega8A", {0xE5, 0xD9, 0xFF}, "an external RC oscillator (a resistor to VCC, a capacitor on XTAL1)"},
        ClockCase{"AT90S2313", {0xFF, 0xFF, 0xFF}, "the board's clock: no fuse selects it"}));

TEST(LockLevelTest, TheLevelTheLockByteSetsIsMarked)
{
    const PartInfo& part = *FindPartByName("ATmega328P");
    // Gives the bits of the first level marked current. "none marked" is kept distinct from
    // "none", which is itself a level: no lock bit programmed.
    const auto current = [&part](BYTE byLock) {
        for (const LockLevel& level : LockLevels(part, byLock)) {
            if (level.bCurrent)
                return level.strBits;
        }
        return std::string("none marked");
    };
    EXPECT_EQ(current(0xFF), "none");
    EXPECT_EQ(current(0xFE), "LB1");
    EXPECT_EQ(current(0xFC), "LB1 and LB2");
    // 0xEF clears only bit 4, so the two lowest bits, which choose the level, are still 11 as in
    // 0xFF.
    EXPECT_EQ(current(0xEF), "none") << "a boot lock bit is no lock level";
    const std::vector<LockLevel> levels = LockLevels(part, 0xFF);
    // An ASSERT, since levels[2] below is valid only with three entries.
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_THAT(levels[2].strPrevents, HasSubstr("reading"));
}

TEST(NeededAfterTest, NamesWhatTheChipThenNeeds)
{
    const PartInfo& part = *FindPartByName("ATmega328P");
    using testing::ElementsAre;
    // 0x59 is the 0xD9 accepted below with bit 7 (RSTDISBL) programmed: reset is lost, and serial
    // programming with it.
    EXPECT_THAT(NeededAfter(part, FuseByte::High, 0x59), ElementsAre(HasSubstr("high-voltage programming")));
    // The low four bits select the clock source: 0000 in 0x60, 1111 in 0x6F, and 0010, the
    // internal oscillator, in 0xE2, which needs nothing from outside.
    EXPECT_THAT(NeededAfter(part, FuseByte::Low, 0x60), ElementsAre(HasSubstr("external clock signal")));
    EXPECT_THAT(NeededAfter(part, FuseByte::Low, 0x6F), ElementsAre(HasSubstr("crystal or ceramic resonator")));
    EXPECT_TRUE(NeededAfter(part, FuseByte::Low, 0xE2).empty());
    EXPECT_TRUE(NeededAfter(part, FuseByte::High, 0xD9).empty());
    // What it needs, one for each finding the guard has.
    for (BYTE byValue : {0x00, 0x19, 0x39, 0x9F}) {
        // Only the counts are compared, so a finding added to DangerousSettings without its need
        // in NeededAfter shows up here. The values program different sets of the top three bits:
        // 0x39 clears bits 7 and 6, 0x9F bits 6 and 5.
        EXPECT_EQ(NeededAfter(part, FuseByte::High, byValue).size(),
                  DangerousSettings(part, FuseByte::High, byValue).size())
            << int{byValue};
    }
}

}  // namespace
