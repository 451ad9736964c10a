// The simulated chips' own table on its own terms: found by name in any
// case, the design's part first, and each row consistent with the facts
// every data sheet here shares, so that a slip of the pen in one row shows
// without the programmer's table: pages that divide the memories, factory
// fuses with SPIEN programmed and the bits a byte lacks at 1, and every
// factory-new page-mode part running at 1 MHz (the ATtiny13A at 1.2 MHz).
#include "ChipFacts.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <vector>

using simulator::ChipFacts;
using simulator::TargetDevice;

namespace {

TEST(ChipFactsTest, ChipsAreFoundByNameInAnyCaseTheDesignsFirst)
{
    EXPECT_EQ(&simulator::Chips().front(), &simulator::DesignChip());
    EXPECT_STREQ(simulator::DesignChip().pszName, "AT90S2313");
    EXPECT_EQ(simulator::FindChipByName("attiny2313"), simulator::FindChipByName("ATtiny2313"));
    EXPECT_STREQ(simulator::FindChipByName("ATMEGA2560")->pszName, "ATmega2560");
    EXPECT_EQ(simulator::FindChipByName("ATtiny2313A"), &simulator::Chips()[2]);
    for (const char* pszName : {"", "m328p", "ATmega328PB", "ATtiny231"})
        EXPECT_EQ(simulator::FindChipByName(pszName), nullptr) << pszName;
}

TEST(ChipFactsTest, NamesAreUniqueAndSignaturesButTheAttiny2313Pairs)
{
    std::set<std::string> names;
    std::set<simulator::Signature> signatures;
    for (const ChipFacts& chip : simulator::Chips()) {
        EXPECT_TRUE(names.insert(chip.pszName).second) << chip.pszName;
        EXPECT_TRUE(signatures.insert(chip.signature).second || std::string(chip.pszName) == "ATtiny2313A")
            << chip.pszName;
        EXPECT_EQ(chip.signature[0], 0x1E) << chip.pszName;
    }
}

class ChipRowTest : public testing::TestWithParam<const ChipFacts*> {};

TEST_P(ChipRowTest, MemoriesAndPagesFitEachOther)
{
    const ChipFacts& chip = *GetParam();
    EXPECT_TRUE(std::has_single_bit(chip.nFlashWords));
    EXPECT_TRUE(std::has_single_bit(chip.nEepromBytes));
    if (chip.WritesPages()) {
        EXPECT_TRUE(std::has_single_bit(chip.nFlashPageWords));
        EXPECT_EQ(chip.nFlashWords % chip.nFlashPageWords, 0u);
    }
    if (chip.nEepromPageBytes != 0) {
        EXPECT_TRUE(std::has_single_bit(chip.nEepromPageBytes));
        EXPECT_TRUE(chip.bPollsReady) << "EEPROM pages come with RDY/BSY on every part here";
    }
    // Only a part past 64K words needs the extended address, and has it.
    EXPECT_TRUE(chip.nFlashWords <= 0x10000 || chip.bLoadsExtendedAddress);
    // The AT90S parts are the byte-mode parts, with their quirks.
    EXPECT_EQ(!chip.WritesPages(), chip.lock.bInSecondByte);
    EXPECT_EQ(!chip.WritesPages(), chip.bHidesSignatureWhenLocked);
    EXPECT_NE(chip.nEraseUs, 0u);
    EXPECT_NE(chip.nFlashWriteUs, 0u);
    EXPECT_NE(chip.nEepromWriteUs, 0u);
    EXPECT_TRUE(!chip.HasFuses() || chip.nFuseWriteUs != 0);
}

TEST_P(ChipRowTest, FactoryFusesProgramSpienAndLeaveTheMissingBitsAt1)
{
    const ChipFacts& chip = *GetParam();
    for (const simulator::FuseCell& fuse : chip.fuses) {
        if (fuse.bPresent) {
            EXPECT_EQ(fuse.byFactory | fuse.byImplemented, 0xFF) << "a bit the byte lacks reads 1";
        }
    }
    if (chip.spien.bPresent) {
        const simulator::FuseCell& fuse = chip.Fuse(chip.spien.byte);
        ASSERT_TRUE(fuse.bPresent);
        EXPECT_EQ((fuse.byFactory >> chip.spien.nBit) & 1, 0) << "SPIEN is programmed at the factory";
    }
    EXPECT_EQ(chip.spien.bPresent, chip.HasFuses());
    for (const simulator::FuseBit& bit : {chip.rstdisbl, chip.dwen, chip.eesave, chip.clock.ckdiv8}) {
        if (bit.bPresent) {
            EXPECT_NE(chip.Fuse(bit.byte).byImplemented & (1U << bit.nBit), 0u);
        }
    }
}

// Every factory page-mode part here runs at 1 MHz (the 8 MHz RC divided by
// 8, or the ATmega8A family's 1 MHz RC); the ATtiny13A at 1.2 MHz; an AT90S
// part on its board's crystal.
TEST_P(ChipRowTest, FactoryChipRunsAtItsDataSheetsClockAndAnswers)
{
    const ChipFacts& chip = *GetParam();
    TargetDevice device([] { return std::uint64_t{0}; }, chip);
    EXPECT_FALSE(device.IsCutOff());
    std::uint32_t nKHz = 1000;
    if (std::string(chip.pszName) == "ATtiny13A")
        nKHz = 1200;
    else if (!chip.WritesPages() && chip.clock.byMask == 0)
        nKHz = TargetDevice::kCrystalKHz;
    EXPECT_EQ(device.ClockKHz(), nKHz);
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipRowTest, testing::ValuesIn([] {
                             std::vector<const ChipFacts*> chips;
                             for (const ChipFacts& chip : simulator::Chips())
                                 chips.push_back(&chip);
                             return chips;
                         }()),
                         [](const testing::TestParamInfo<const ChipFacts*>& info) { return info.param->pszName; });

}  // namespace
