// The simulated chip's quirks of the parallel-port-era parts, each from its
// row: the ATmega2560's extended address register, the AT90S1200's missing
// echo and its restart after a chip erase, and the AT90S fuse instructions
// with their bits in the second byte, read with the lock bits and latched
// at power-up only.
#include "ChipDriver.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

using simulator::Instruction;
using simulator::LockState;
using simulator::TargetDevice;

namespace {

class EraChip {
public:
    explicit EraChip(const char* pszPart) : m_facts(*simulator::FindChipByName(pszPart))
    {
        m_driver.PowerUp();
        m_driver.Send({0xAC, 0x53, 0x00, 0x00});
    }

    // RESET high and low again, the supply left on.
    void PulseReset()
    {
        m_driver.ReleaseReset();
        m_driver.PowerUp();
    }

    void Wait(std::uint32_t nMicroseconds) { m_machine.DelayMicroseconds(nMicroseconds); }

    const simulator::ChipFacts& m_facts;
    platform::SimulatedMachine m_machine;
    TargetDevice m_chip{[this] { return m_machine.Microseconds(); }, m_facts};
    ChipDriver m_driver{m_chip, m_machine};
};

// --- ATmega2560: 4D selects the bank of reads and page writes

TEST(ExtendedAddressTest, PageWriteAndReadGoToTheBankOfTheLastLoadExtendedAddress)
{
    EraChip chip("ATmega2560");
    // Word 0x1FF80, the last page: bank 1, 16-bit address FF80.
    constexpr std::size_t kWord = 0x1FF80;
    for (const BYTE byBank : {BYTE{1}, BYTE{0}}) {
        chip.m_driver.Send({0x4D, 0x00, byBank, 0x00});
        chip.m_driver.Send({0x40, 0x00, 0x00, static_cast<BYTE>(0xA0 | byBank)});
        chip.m_driver.Send({0x4C, 0xFF, 0x80, 0x00});
        chip.Wait(chip.m_facts.nFlashWriteUs);
    }
    const std::vector<BYTE>& flash = chip.m_chip.Flash();
    EXPECT_EQ(flash[2 * kWord], 0xA1);
    EXPECT_EQ(flash[2 * (kWord & 0xFFFF)], 0xA0) << "bank 0 is 128 KB lower";
    EXPECT_EQ(chip.m_driver.Answer({0x20, 0xFF, 0x80, 0x00}), 0xA0) << "bank 0 still selected";
    chip.m_driver.Send({0x4D, 0x00, 0x01, 0x00});
    EXPECT_EQ(chip.m_driver.Answer({0x20, 0xFF, 0x80, 0x00}), 0xA1);
    EXPECT_EQ(chip.m_chip.SeenCount(Instruction::LoadExtendedAddress), 3);
}

TEST(ExtendedAddressTest, BankIsKeptAcrossResetAndUnknownToPartsOf64KWords)
{
    EraChip chip("ATmega2560");
    chip.m_driver.Send({0x4D, 0x00, 0x01, 0x00});
    chip.PulseReset();
    chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00});
    chip.m_driver.Send({0x40, 0x00, 0x00, 0x5A});
    chip.m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    chip.Wait(chip.m_facts.nFlashWriteUs);
    EXPECT_EQ(chip.m_chip.Flash()[std::size_t{2} * 0x10000], 0x5A) << "the last session's bank";
    EXPECT_EQ(chip.m_chip.Flash()[0], 0xFF);

    EraChip smaller("ATmega1284P");
    const int nIgnored = smaller.m_chip.IgnoredCount();
    smaller.m_driver.Send({0x4D, 0x00, 0x01, 0x00});
    EXPECT_EQ(smaller.m_chip.IgnoredCount(), nIgnored + 1);
    EXPECT_EQ(smaller.m_chip.SeenCount(Instruction::LoadExtendedAddress), 0);
}

// --- AT90S1200: no echo, out of step for good, RESET after an erase

TEST(NoEchoTest, ProgrammingEnableIsObeyedWithoutTheEcho)
{
    EraChip chip("AT90S1200");
    EXPECT_TRUE(chip.m_chip.ProgrammingEnabled());
    chip.PulseReset();
    EXPECT_NE(chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00})[2], 0x53);
    EXPECT_EQ(chip.m_driver.Answer({0x30, 0x00, 0x01, 0x00}), 0x90);
}

TEST(NoEchoTest, OneStraySckPulseLeavesItDeafUntilResetIsPulsed)
{
    EraChip chip("AT90S1200");
    chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00});
    // One extra SCK pulse: every later frame is shifted by a bit.
    chip.m_chip.SetLines({true, false, true, false});
    chip.m_chip.SetLines({true, false, false, false});
    for (int n = 0; n < 40; ++n)
        chip.m_driver.Send({0x30, 0x00, 0x00, 0x00});
    EXPECT_NE(chip.m_driver.Answer({0x30, 0x00, 0x00, 0x00}), 0x1E) << "further pulses bring nothing back";
    chip.PulseReset();
    chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00});
    EXPECT_EQ(chip.m_driver.Answer({0x30, 0x00, 0x00, 0x00}), 0x1E);
}

TEST(NoEchoTest, AfterAChipEraseNothingIsObeyedUntilResetAndEnable)
{
    EraChip chip("AT90S1200");
    chip.m_driver.Send({0xAC, 0x80, 0x00, 0x00});
    chip.Wait(chip.m_facts.nEraseUs);
    chip.m_driver.Send({0x40, 0x00, 0x00, 0x12});
    chip.Wait(chip.m_facts.nFlashWriteUs);
    EXPECT_EQ(chip.m_chip.Flash()[0], 0xFF);
    chip.PulseReset();
    chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00});
    chip.m_driver.Send({0x40, 0x00, 0x00, 0x12});
    chip.Wait(chip.m_facts.nFlashWriteUs);
    EXPECT_EQ(chip.m_chip.Flash()[0], 0x12);
}

// --- the AT90S fuse instructions

struct At90sFuseCase {
    const char* pszPart;
    BYTE byWrite;     // second byte of the fuse write
    BYTE byReadCode;  // first byte of the fuse read
    BYTE byRead;      // what the read gives after the write
};

void PrintTo(const At90sFuseCase& c, std::ostream* pStream) { *pStream << c.pszPart; }

class At90sFuseTest : public testing::TestWithParam<At90sFuseCase> {};

// The bits ride in the second byte; SPIEN and the lock bits in the same
// read stay as they are.
TEST_P(At90sFuseTest, WriteInTheSecondByteReadsBackWithTheBitsAround)
{
    const At90sFuseCase& c = GetParam();
    EraChip chip(c.pszPart);
    EXPECT_EQ(chip.m_driver.Answer({c.byReadCode, 0x00, 0x00, 0x00}),
              chip.m_facts.Fuse(simulator::FuseByte::Low).byFactory);
    chip.m_driver.Send({0xAC, c.byWrite, 0x00, 0x00});
    chip.Wait(chip.m_facts.nFuseWriteUs);
    EXPECT_EQ(chip.m_driver.Answer({c.byReadCode, 0x00, 0x00, 0x00}), c.byRead);
    EXPECT_EQ(chip.m_chip.SeenCount(Instruction::WriteFuse), 1);
}

INSTANTIATE_TEST_SUITE_P(Parts, At90sFuseTest,
                         testing::Values(
                             // FSTRT programmed: 12Sx xxxF.
                             At90sFuseCase{"AT90S2323", 0xBE, 0x58, 0xDE},
                             // RCEN unprogrammed.
                             At90sFuseCase{"AT90S2343", 0xBF, 0x58, 0xDF},
                             // BODLEVEL, BODEN programmed, CKSEL 101: xxS9 8765.
                             At90sFuseCase{"AT90S4433", 0xA5, 0x50, 0xC5},
                             At90sFuseCase{"AT90S8535", 0xBE, 0x58, 0xDE}),
                         [](const auto& info) { return std::string(info.param.pszPart); });

TEST(At90sLockReadTest, LockBitsShowWhereEachPartPutsThem)
{
    EraChip chip2323("AT90S2323");
    chip2323.m_driver.Send({0xAC, 0xF9, 0x00, 0x00});
    chip2323.Wait(chip2323.m_facts.nFuseWriteUs);
    EXPECT_EQ(chip2323.m_chip.Lock(), LockState::VerificationDisabled);
    EXPECT_EQ(chip2323.m_driver.Answer({0x58, 0x00, 0x00, 0x00}), 0x1F) << "LB1, LB2 on top, SPIEN, FSTRT";

    EraChip chip4433("AT90S4433");
    chip4433.m_driver.Send({0xAC, 0xFD, 0x00, 0x00});
    chip4433.Wait(chip4433.m_facts.nFuseWriteUs);
    EXPECT_EQ(chip4433.m_chip.Lock(), LockState::ProgrammingDisabled);
    EXPECT_EQ(chip4433.m_driver.Answer({0x58, 0x00, 0x00, 0x00}), 0xFD) << "LB1 in bit 1";
}

// RCEN unprogrammed: the AT90S2343 wants a clock on PB3, which the
// simulated board does not have. It runs on until the supply is cycled.
TEST(At90sLatchTest, RcenActsOnlyAfterAPowerCycleAndThenCutsThe2343Off)
{
    EraChip chip("AT90S2343");
    chip.m_driver.Send({0xAC, 0xBF, 0x00, 0x00});
    chip.Wait(chip.m_facts.nFuseWriteUs);
    chip.PulseReset();
    EXPECT_FALSE(chip.m_chip.IsCutOff()) << "a RESET pulse is not enough";
    EXPECT_EQ(chip.m_driver.Send({0xAC, 0x53, 0x00, 0x00})[2], 0x53);
    chip.m_driver.Restart();
    EXPECT_TRUE(chip.m_chip.IsCutOff());
    EXPECT_FALSE(chip.m_driver.DrivesMiso());
}

}  // namespace
