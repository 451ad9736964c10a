// The simulated chip as each part of its own table: page-mode flash, the
// EEPROM's pages, RDY/BSY, fuses and their latching, lock bits, the settings
// that cut a chip off from the cable, calibration and signature.
// Every fact the tests expect comes from the chip's row; each case runs on
// a latitude chosen from its name.
#include "ChipDriver.h"
#include "LatitudeCase.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using simulator::ChipFacts;
using simulator::ClockFuses;
using simulator::ClockSource;
using simulator::FuseBit;
using simulator::FuseByte;
using simulator::FuseCell;
using simulator::Instruction;
using simulator::LockState;
using simulator::TargetDevice;
using Bytes = ChipDriver::Bytes;

namespace {

// Each row is taken by reference, so the pointers lead into the table itself; a copy in the loop
// would leave them dangling.
std::vector<const ChipFacts*> PagedChips()
{
    std::vector<const ChipFacts*> chips;
    for (const ChipFacts& chip : simulator::Chips()) {
        if (chip.WritesPages())
            chips.push_back(&chip);
    }
    return chips;
}

std::vector<const ChipFacts*> AllChips()
{
    std::vector<const ChipFacts*> chips;
    for (const ChipFacts& chip : simulator::Chips())
        chips.push_back(&chip);
    return chips;
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores,
// which the rows' names must therefore be.
std::string PartName(const testing::TestParamInfo<const ChipFacts*>& info) { return info.param->pszName; }

// The cast keeps bits 8 to 15 and drops what lies above, so 0x1FF80 gives 0xFF here and 0x80 from
// Lo. The bits from 16 up reach the chip through SelectBank.
BYTE Hi(UINT n) { return static_cast<BYTE>(n >> 8); }
BYTE Lo(UINT n) { return static_cast<BYTE>(n); }

// Each test gets a machine and a chip of its own, already powered up and in programming mode when
// the body begins. The body then sends instructions through m_driver, moves time on with WaitUs,
// and compares what the chip answers and holds with its row.
class PartChipTest : public testing::TestWithParam<const ChipFacts*> {
protected:
    // The latitude is set before power-up, so that the whole session runs on it. The start is a
    // method of its own because GoogleTest's ASSERT macros return from the function and cannot
    // stand in a constructor. A fatal failure here keeps the test body from running.
    PartChipTest()
    {
        m_chip.SetLatitude(m_latitude.Latitude());
        Start();
    }

    static const ChipFacts& Part() { return *GetParam(); }

    // A part without the echo is enabled all the same.
    void Start()
    {
        m_driver.PowerUp();
        // Enable stands first in the condition, so the instruction is sent on a part without the
        // echo too, although its result is not asked for there.
        ASSERT_TRUE(m_driver.Enable() || !Part().bEchoesEnable);
    }

    // The bank of the word, where the part has Load Extended Address.
    void SelectBank(UINT nWord)
    {
        // The flash instructions carry 16 address bits. Word 0x1FF80 needs bank 1 sent first, or
        // its write and reads would go to 0xFF80 of whatever bank was selected last.
        if (Part().bLoadsExtendedAddress)
            m_driver.Send({0x4D, 0x00, static_cast<BYTE>(nWord >> 16), 0x00});
    }

    // How long this chip takes for a write the data sheet gives at most
    // nLongestUs: the latitude's share of it.
    std::uint32_t BusyUs(std::uint32_t nLongestUs) const
    {
        // Multiplying before dividing keeps the share in whole numbers: 4500 us at 80 percent
        // gives 3600, while 80 / 100 taken first would give 0.
        return nLongestUs * m_latitude.Latitude().nBusyPercent / 100;
    }

    // Loads the page buffer with a pattern that differs per page.
    void LoadPage(UINT nPageStartWord)
    {
        // The load instructions carry just the word's place within the page; nPageStartWord goes
        // into the data alone. Which page receives the buffer is decided by the address of the
        // 0x4C that follows. Flash indices count bytes, low byte first: word 3 of page 0 takes
        // Pattern(6) and Pattern(7).
        for (UINT nWord = 0; nWord < Part().nFlashPageWords; ++nWord) {
            m_driver.Send({0x40, 0x00, Lo(nWord), Pattern(2 * (nPageStartWord + nWord))});
            m_driver.Send({0x48, 0x00, Lo(nWord), Pattern(2 * (nPageStartWord + nWord) + 1)});
        }
    }

    // As 7 is odd, 256 successive indices give 256 different bytes: 3, 10, 17 and so on. One of
    // them is the erased value: index 36 gives 255.
    static BYTE Pattern(UINT nIndex) { return static_cast<BYTE>(nIndex * 7 + 3); }

    // Simulated time is moved by the test, so no real time passes here, and a busy period ends
    // exactly when the test lets it.
    void WaitUs(std::uint32_t nMicroseconds) { m_machine.DelayMicroseconds(nMicroseconds); }

    BYTE ReadFuse(FuseByte byte)
    {
        // The opcode and the second byte both come from the row, since it takes the two together
        // to tell the fuse bytes apart.
        const FuseCell& fuse = Part().Fuse(byte);
        return m_driver.Answer({fuse.byReadOpcode, fuse.readSecond.byCode, 0x00, 0x00});
    }

    void WriteFuse(FuseByte byte, BYTE byValue)
    {
        m_driver.Send({0xAC, Part().Fuse(byte).writeSecond.byCode, 0x00, byValue});
        // This is the row's longest time rather than the latitude's share of it, so the chip is
        // ready for the next instruction whatever latitude the case runs on.
        WaitUs(Part().nFuseWriteUs);
    }

    // A programmed bit reads 0. The other bits keep their factory values, so that a test changes
    // one setting at a time: with a factory byte of 0xDF and bit 5, true gives 0xDF and false
    // gives 0xFF.
    static BYTE FuseWith(const FuseBit& bit, bool bProgrammed)
    {
        const BYTE byFactory = Part().Fuse(bit.byte).byFactory;
        const auto byMask = static_cast<BYTE>(1U << bit.nBit);
        return bProgrammed ? static_cast<BYTE>(byFactory & ~byMask) : static_cast<BYTE>(byFactory | byMask);
    }

    // The order of these members matters. The chip's clock reads m_machine and the driver is built
    // from the chip and the machine, so each is declared after what it uses.
    CCaseLatitude m_latitude;
    platform::SimulatedMachine m_machine;
    TargetDevice m_chip{[this] { return m_machine.Microseconds(); }, *GetParam()};
    ChipDriver m_driver{m_chip, m_machine};
};

// --- page-mode flash

using PagedPartTest = PartChipTest;

TEST_P(PagedPartTest, LoadingThePageBufferAloneWritesNothing)
{
    LoadPage(0);
    // The second load goes over the same buffer with the data of the last page, still without a
    // 0x4C to write it.
    LoadPage(Part().nFlashWords - Part().nFlashPageWords);
    EXPECT_TRUE(std::ranges::all_of(m_chip.Flash(), [](BYTE by) { return by == 0xFF; }));
    // Two loads of a page with two instructions per word make 4 for each word of the page: 64 for
    // pages of 16 words.
    EXPECT_EQ(m_chip.SeenCount(Instruction::LoadFlashPage), static_cast<int>(4 * Part().nFlashPageWords));
    EXPECT_EQ(m_chip.SeenCount(Instruction::WriteFlash), 0);
}

TEST_P(PagedPartTest, PageWriteLandsOnTheAddressedPageOnly)
{
    // The first and the last page are tried, the two ends of the address range: words 0 and 1008
    // on a part of 1024 words with 16 to a page.
    for (const UINT nPageWord : {0U, Part().nFlashWords - Part().nFlashPageWords}) {
        SCOPED_TRACE(nPageWord);
        // Page sizes are powers of two, so this sets all the in-page bits: 1008 | 15 = 1023. A
        // chip that took them as a start address would miss the page.
        LoadPage(nPageWord);
        // The in-page bits of the write's address are ignored.
        const UINT nAddress = nPageWord | (Part().nFlashPageWords - 1);
        // The bank stays selected for the write and for the reads below, which all fall in the
        // same page.
        SelectBank(nPageWord);
        m_driver.Send({0x4C, Hi(nAddress), Lo(nAddress), 0x00});
        WaitUs(Part().nFlashWriteUs);
        for (UINT nWord = 0; nWord < Part().nFlashPageWords; ++nWord) {
            const UINT nIndex = 2 * (nPageWord + nWord);
            ASSERT_EQ(m_chip.Flash()[nIndex], Pattern(nIndex)) << nWord;
            // The array shows what the chip holds; the two reads show that the cable gets the
            // same, low byte by 0x20 and high byte by 0x28.
            ASSERT_EQ(m_driver.Answer({0x20, Hi(nPageWord + nWord), Lo(nPageWord + nWord), 0x00}), Pattern(nIndex));
            ASSERT_EQ(m_driver.Answer({0x28, Hi(nPageWord + nWord), Lo(nPageWord + nWord), 0x00}), Pattern(nIndex + 1));
        }
    }
    const auto nWritten = std::ranges::count_if(m_chip.Flash(), [](BYTE by) { return by != 0xFF; });
    // Two pages of two bytes a word make the limit. It is a limit and not an exact count because
    // the pattern itself holds 0xFF at some indices, and those bytes look unwritten.
    EXPECT_LE(nWritten, 4 * Part().nFlashPageWords) << "nothing outside the two pages";
}

TEST_P(PagedPartTest, BufferIsErasedAfterAWriteAndFlashBitsOnlyClear)
{
    // Word 0 is written three times with no erase between, each time with one of its two bytes
    // loaded.
    m_driver.Send({0x40, 0x00, 0x00, 0x0F});
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    // Only the high byte loaded: the low byte's buffer is 0xFF again.
    m_driver.Send({0x48, 0x00, 0x00, 0xF0});
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    m_driver.Send({0x40, 0x00, 0x00, 0xF3});
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    // The first write leaves 0x0F, the second clears nothing in the low byte as its buffer is
    // 0xFF, and the third gives 0x0F & 0xF3 = 0x03. A flash that replaced its bytes would show
    // 0xF3.
    EXPECT_EQ(m_chip.Flash()[0], 0x03);
    EXPECT_EQ(m_chip.Flash()[1], 0xF0);
}

TEST_P(PagedPartTest, ReadAddressesWrapAtThePartsSize)
{
    LoadPage(0);
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    // The size is a power of two, so this is one word past the first beyond the end: 1024 | 1 =
    // 1025 wraps to word 1, whose low byte is index 2 of the flash. Word 1 rather than 0 shows
    // that the low address bits are kept.
    const UINT nBeyond = Part().nFlashWords | 1;
    EXPECT_EQ(m_driver.Answer({0x20, Hi(nBeyond), Lo(nBeyond), 0x00}), Pattern(2));
}

// The suite names are aliases of one fixture class. Having several lets each group of tests run on
// its own list of parts.
INSTANTIATE_TEST_SUITE_P(Parts, PagedPartTest, testing::ValuesIn(PagedChips()), PartName);

// --- busy: RDY/BSY or data polling

using BusyTest = PartChipTest;

TEST_P(BusyTest, PageWriteIsBusyForItsTimeThenReady)
{
    if (!Part().WritesPages())
        GTEST_SKIP() << "byte writes";
    LoadPage(0);
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    if (Part().bPollsReady) {
        EXPECT_EQ(m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01, 1);
    }
    // While the page is being written a read of it gives the row's busy value, not the data. Word
    // 1 is read because it lies in the same page as the address written.
    EXPECT_EQ(m_driver.Answer({0x20, 0x00, 0x01, 0x00}), Part().flashBusyReads[0]) << "a byte of the page";
    // This load of 0x00 comes while the chip is busy and must be dropped; the end of the test
    // shows whether it was.
    m_driver.Send({0x40, 0x00, 0x00, 0x00});
    // The wait stops one microsecond short of the end, so that the next one crosses it exactly.
    // That works only as long as the instructions sent since the write take no simulated time.
    WaitUs(BusyUs(Part().nFlashWriteUs) - 1);
    if (Part().bPollsReady) {
        EXPECT_EQ(m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01, 1);
    }
    EXPECT_TRUE(m_chip.Busy());
    WaitUs(1);
    EXPECT_FALSE(m_chip.Busy());
    if (Part().bPollsReady) {
        EXPECT_EQ(m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01, 0);
    }
    EXPECT_EQ(m_driver.Answer({0x20, 0x00, 0x00, 0x00}), Pattern(0));
    // The load that arrived while busy was lost: the buffer is still erased.
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    // Had the load of 0x00 been taken, this second write would have cleared the byte to 0. An
    // erased buffer clears no bits, so Pattern(0), which is 3, is still there.
    EXPECT_EQ(m_chip.Flash()[0], Pattern(0));
}

TEST_P(BusyTest, PollReadyIsKnownOnlyWhereTheRowHasIt)
{
    // The check below is on the difference, so instructions ignored before this point do not
    // count.
    const int nIgnoredBefore = m_chip.IgnoredCount();
    const Bytes answer = m_driver.Send({0xF0, 0x00, 0x00, 0x00});
    if (Part().bPollsReady) {
        // Nothing has been written yet, so bit 0 says ready.
        EXPECT_EQ(answer[3] & 0x01, 0);
        EXPECT_EQ(m_chip.SeenCount(Instruction::PollReady), 1);
    } else {
        EXPECT_EQ(m_chip.SeenCount(Instruction::PollReady), 0);
        EXPECT_EQ(m_chip.IgnoredCount(), nIgnoredBefore + 1);
    }
}

TEST_P(BusyTest, PollReadyAnswersDuringAnErase)
{
    if (!Part().bPollsReady)
        GTEST_SKIP() << "no RDY/BSY";
    m_driver.Send({0xAC, 0x80, 0x00, 0x00});
    EXPECT_EQ(m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01, 1);
    WaitUs(Part().nEraseUs);
    EXPECT_EQ(m_driver.Answer({0xF0, 0x00, 0x00, 0x00}) & 0x01, 0);
}

TEST_P(BusyTest, EepromByteBeingWrittenReadsTheRowsValues)
{
    m_driver.Send({0xC0, 0x00, 0x05, 0x42});
    // The reads fall at a quarter, at three quarters and just after the end: for 4000 us at 1000,
    // 3000 and 4001. The first two see the row's two busy values, the last the byte itself.
    const std::uint32_t nBusyUs = BusyUs(Part().nEepromWriteUs);
    WaitUs(nBusyUs / 4);
    EXPECT_EQ(m_driver.Answer({0xA0, 0x00, 0x05, 0x00}), Part().eepromBusyReads[0]);
    WaitUs(nBusyUs / 2);
    EXPECT_EQ(m_driver.Answer({0xA0, 0x00, 0x05, 0x00}), Part().eepromBusyReads[1]);
    WaitUs(nBusyUs / 4 + 1);
    EXPECT_EQ(m_driver.Answer({0xA0, 0x00, 0x05, 0x00}), 0x42);
}

INSTANTIATE_TEST_SUITE_P(Parts, BusyTest, testing::ValuesIn(AllChips()), PartName);

// --- EEPROM

using EepromTest = PartChipTest;

TEST_P(EepromTest, ByteWritesReachTheLastAddress)
{
    // On a part of 128 bytes the write goes to 127 and the read of 128 comes back from address 0,
    // which is still erased and so tells the two apart.
    const UINT nLast = Part().nEepromBytes - 1;
    m_driver.Send({0xC0, Hi(nLast), Lo(nLast), 0x5A});
    WaitUs(Part().nEepromWriteUs);
    EXPECT_EQ(m_chip.Eeprom()[nLast], 0x5A);
    // One address beyond wraps to 0.
    EXPECT_EQ(m_driver.Answer({0xA0, Hi(nLast + 1), Lo(nLast + 1), 0x00}), 0xFF);
    EXPECT_EQ(m_driver.Answer({0xA0, Hi(nLast), Lo(nLast), 0x00}), 0x5A);
}

TEST_P(EepromTest, PageWriteChangesOnlyTheLoadedBytes)
{
    // A part without EEPROM pages does not know 0xC1: the instruction counts as ignored and not as
    // a page load.
    if (Part().nEepromPageBytes == 0) {
        const int nIgnoredBefore = m_chip.IgnoredCount();
        m_driver.Send({0xC1, 0x00, 0x00, 0x11});
        EXPECT_EQ(m_chip.IgnoredCount(), nIgnoredBefore + 1);
        EXPECT_EQ(m_chip.SeenCount(Instruction::LoadEepromPage), 0);
        return;
    }
    // The last page is first filled byte by byte with 0x33, so that a byte the page write leaves
    // alone can be told from one it erases to 0xFF.
    const UINT nPage = Part().nEepromBytes - Part().nEepromPageBytes;
    for (UINT n = 0; n < Part().nEepromPageBytes; ++n) {
        m_driver.Send({0xC0, Hi(nPage + n), Lo(nPage + n), 0x33});
        WaitUs(Part().nEepromWriteUs);
    }
    m_driver.Send({0xC1, 0x00, 0x01, 0x44});
    // The load took the place within the page, 1; the write takes the full address. Of a four-byte
    // page the result is 0x33, 0x44, 0x33, 0x33.
    m_driver.Send({0xC2, Hi(nPage + 1), Lo(nPage + 1), 0x00});
    WaitUs(Part().nEepromWriteUs);
    for (UINT n = 0; n < Part().nEepromPageBytes; ++n)
        EXPECT_EQ(m_chip.Eeprom()[nPage + n], n == 1 ? 0x44 : 0x33) << n;
}

INSTANTIATE_TEST_SUITE_P(Parts, EepromTest, testing::ValuesIn(AllChips()), PartName);

// --- signature and calibration

using IdentityTest = PartChipTest;

TEST_P(IdentityTest, SignatureAndCalibrationComeFromTheRow)
{
    for (BYTE byAddress = 0; byAddress < 3; ++byAddress)
        EXPECT_EQ(m_driver.Answer({0x30, 0x00, byAddress, 0x00}), Part().signature[byAddress]);
    if (Part().nCalibrationBytes == 0) {
        const int nIgnoredBefore = m_chip.IgnoredCount();
        m_driver.Send({0x38, 0x00, 0x00, 0x00});
        EXPECT_EQ(m_chip.IgnoredCount(), nIgnoredBefore + 1);
        EXPECT_EQ(m_chip.SeenCount(Instruction::ReadCalibration), 0);
        return;
    }
    // The row gives the number of calibration bytes but not their values, so the test asks that
    // they look like neither erased nor zero memory and stay the same when read again.
    for (BYTE byAddress = 0; byAddress < Part().nCalibrationBytes; ++byAddress) {
        const BYTE byValue = m_driver.Answer({0x38, 0x00, byAddress, 0x00});
        EXPECT_NE(byValue, 0xFF) << int{byAddress};
        EXPECT_NE(byValue, 0x00) << int{byAddress};
        EXPECT_EQ(m_driver.Answer({0x38, 0x00, byAddress, 0x00}), byValue) << "the same every time";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, IdentityTest, testing::ValuesIn(AllChips()), PartName);

// --- fuses

// The parts whose fuse writes carry the byte in the fourth byte; the AT90S
// fuse instructions have tests of their own.
std::vector<const ChipFacts*> FusedChips()
{
    std::vector<const ChipFacts*> chips;
    for (const ChipFacts& chip : simulator::Chips()) {
        // HasFuses is asked first, and the low byte then speaks for the part's way of writing
        // fuses.
        if (chip.HasFuses() && !chip.Fuse(FuseByte::Low).bBitsInSecondByte)
            chips.push_back(&chip);
    }
    return chips;
}

using FuseTest = PartChipTest;

TEST_P(FuseTest, FusesReadTheirFactoryValues)
{
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (Part().Fuse(byte).bPresent) {
            EXPECT_EQ(ReadFuse(byte), Part().Fuse(byte).byFactory) << static_cast<int>(byte);
        }
    }
    if (!Part().Fuse(FuseByte::Extended).bPresent) {
        const int nIgnoredBefore = m_chip.IgnoredCount();
        m_driver.Answer({0x50, 0x08, 0x00, 0x00});
        // The two reads are those of the low and high bytes in the loop above; the read of the
        // absent extended byte adds to the ignored count instead.
        EXPECT_EQ(m_chip.SeenCount(Instruction::ReadFuse), 2);
        EXPECT_EQ(m_chip.IgnoredCount(), nIgnoredBefore + 1) << "a read the part does not serve";
    }
}

TEST_P(FuseTest, AWrittenClockFuseActsOnceProgrammingModeEnds)
{
    // Another internal oscillator: CKSEL to the next value that runs alone.
    // Every clock field lies at bit 0.
    const ClockFuses& clock = Part().clock;
    const BYTE byFactory = Part().Fuse(clock.byte).byFactory;
    // As the field starts at bit 0, its value is at the same time the index into the clock's
    // choices.
    const auto bySelect = static_cast<BYTE>(byFactory & clock.byMask);
    BYTE byOther = bySelect;
    for (BYTE by = 0; by <= clock.byMask; ++by) {
        // The frequency must differ as well as the setting, since the clock in kHz is how the test
        // sees the change take effect.
        if (by != bySelect && clock.choices[by].source == ClockSource::Internal &&
            clock.choices[by].nKHz != clock.choices[bySelect].nKHz) {
            byOther = by;
            break;
        }
    }
    if (byOther == bySelect)
        GTEST_SKIP() << "one internal oscillator only";
    const std::uint32_t nFactoryKHz = m_chip.ClockKHz();
    // The bits outside the clock field stay as they were: 0x62 with a mask of 0x0F and choice 3
    // gives 0x63.
    const auto byNew = static_cast<BYTE>((byFactory & ~clock.byMask) | byOther);
    WriteFuse(clock.byte, byNew);
    EXPECT_EQ(ReadFuse(clock.byte), byNew) << "reads back at once";
    // The chip holds the written fuses and the latched ones apart. Reads show the former at once,
    // while the clock follows the latter until RESET is released.
    EXPECT_EQ(m_chip.ClockKHz(), nFactoryKHz) << "still latched";
    m_driver.ReleaseReset();
    EXPECT_NE(m_chip.ClockKHz(), nFactoryKHz);
    // Releasing RESET ended programming mode, so the chip has to be enabled again before the fuse
    // can be read.
    Start();
    EXPECT_EQ(ReadFuse(clock.byte), byNew);
}

TEST_P(FuseTest, FuseWritesAreIgnoredWithLockBit1AndKeptByChipErase)
{
    const FuseByte byte = FuseByte::High;
    // Bit 0 is programmed on top of the factory value, so 0xDF becomes 0xDE.
    const auto byWanted = static_cast<BYTE>(Part().Fuse(byte).byFactory & ~0x01);
    m_driver.Send({0xAC, 0xE0, 0x00, 0xFE});
    WaitUs(Part().nFuseWriteUs);
    EXPECT_EQ(m_chip.Lock(), LockState::ProgrammingDisabled);
    const int nIgnored = m_chip.IgnoredCount();
    WriteFuse(byte, byWanted);
    EXPECT_EQ(ReadFuse(byte), Part().Fuse(byte).byFactory);
    EXPECT_EQ(m_chip.IgnoredCount(), nIgnored + 1);

    // Chip erase takes the lock away, so the same fuse write now succeeds. The second erase then
    // has a changed fuse byte to preserve; factory values would not show the difference.
    m_driver.Send({0xAC, 0x80, 0x00, 0x00});
    WaitUs(Part().nEraseUs);
    EXPECT_EQ(m_chip.Lock(), LockState::Unlocked);
    WriteFuse(byte, byWanted);
    m_driver.Send({0xAC, 0x80, 0x00, 0x00});
    WaitUs(Part().nEraseUs);
    EXPECT_EQ(ReadFuse(byte), byWanted) << "chip erase leaves the fuses";
}

TEST_P(FuseTest, SpienCannotBeChangedThroughTheSerialInterface)
{
    const FuseBit& spien = Part().spien;
    ASSERT_TRUE(spien.bPresent);
    WriteFuse(spien.byte, FuseWith(spien, false));
    EXPECT_EQ(ReadFuse(spien.byte), Part().Fuse(spien.byte).byFactory);
    // Fuses are latched when programming mode ends, so the restart shows that the refused write
    // did not reach the latched copy either.
    m_driver.Restart();
    EXPECT_TRUE(m_driver.Enable());
}

// Each setting that cuts the chip off from the cable: it answers until
// programming mode ends, then never again, power cycles included.
TEST_P(FuseTest, EachCuttingSettingSilencesTheChipAfterProgrammingModeEnds)
{
    // byValue is the whole fuse byte to write, with the other bits at their factory values, so
    // that each case blames one setting.
    struct Setting {
        const char* pszName;
        FuseByte byte;
        BYTE byValue;
    };
    std::vector<Setting> settings;
    if (Part().rstdisbl.bPresent)
        settings.push_back({"RSTDISBL", Part().rstdisbl.byte, FuseWith(Part().rstdisbl, true)});
    if (Part().dwen.bPresent)
        settings.push_back({"DWEN", Part().dwen.byte, FuseWith(Part().dwen, true)});
    const ClockFuses& clock = Part().clock;
    settings.push_back(
        {"CKSEL external clock", clock.byte, static_cast<BYTE>(Part().Fuse(clock.byte).byFactory & ~clock.byMask)});
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.pszName);
        // Each setting needs a new chip, since one that has been cut off cannot be enabled again
        // for the next round.
        platform::SimulatedMachine machine;
        TargetDevice chip([&machine] { return machine.Microseconds(); }, Part());
        chip.SetLatitude(m_latitude.Latitude());
        ChipDriver driver(chip, machine);
        driver.PowerUp();
        ASSERT_TRUE(driver.Enable());
        const FuseCell& fuse = Part().Fuse(setting.byte);
        driver.Send({0xAC, fuse.writeSecond.byCode, 0x00, setting.byValue});
        machine.DelayMicroseconds(Part().nFuseWriteUs);
        EXPECT_EQ(driver.Answer({fuse.byReadOpcode, fuse.readSecond.byCode, 0x00, 0x00}), setting.byValue)
            << "still answers within programming mode";
        // The restart ends programming mode and latches the fuse; up to here the chip has been
        // running on its old settings.
        driver.Restart();
        EXPECT_FALSE(driver.DrivesMiso());
        EXPECT_FALSE(driver.Enable());
        EXPECT_FALSE(chip.ProgrammingEnabled());
        EXPECT_TRUE(chip.IsCutOff());
    }
}

TEST_P(FuseTest, ChipWithSpienUnprogrammedNeverAnswers)
{
    // Set elsewhere (a high-voltage programmer): the state file holds it.
    simulator::ChipMemory memory(Part());
    // The bit is changed in the memory image because a fuse write over the cable leaves SPIEN as
    // it is.
    simulator::ChipMemory::Fuses fuses = memory.FuseBytes();
    fuses[static_cast<std::size_t>(Part().spien.byte)] = FuseWith(Part().spien, false);
    memory.SetFuseBytes(fuses);
    // The part's name in the path keeps the cases from using one another's file.
    const std::string strPath = testing::TempDir() + "quorix-spien-" + Part().pszName + ".bin";
    std::string strError;
    ASSERT_TRUE(simulator::WriteStateFile(strPath, simulator::StateFileContents(memory), strError));
    ASSERT_TRUE(m_chip.Load(strPath));
    std::remove(strPath.c_str());
    // The loaded fuses take effect when the chip starts again.
    m_driver.Restart();
    EXPECT_FALSE(m_driver.Enable());
    EXPECT_FALSE(m_driver.DrivesMiso());
}

INSTANTIATE_TEST_SUITE_P(Parts, FuseTest, testing::ValuesIn(FusedChips()), PartName);

// --- lock bits on the parts that read them

using LockTest = PartChipTest;

TEST_P(LockTest, LockModesStopWritesThenReads)
{
    LoadPage(0);
    m_driver.Send({0x4C, 0x00, 0x00, 0x00});
    WaitUs(Part().nFlashWriteUs);
    m_driver.Send({0xC0, 0x00, 0x00, 0x21});
    WaitUs(Part().nEepromWriteUs);
    // Bits that are not lock bits read as 1: a part with lock bits 0x03 gives 0xFC.
    const BYTE byUnused = static_cast<BYTE>(~Part().lock.byBits);
    EXPECT_EQ(m_driver.Answer({0x58, 0x00, 0x00, 0x00}), 0xFF);

    // Mode 2: LB1 (bits the part lacks are not programmed).
    m_driver.Send({0xAC, 0xE0, 0x00, 0x00 | 0xFE});
    WaitUs(Part().nFuseWriteUs);
    EXPECT_EQ(m_driver.Answer({0x58, 0x00, 0x00, 0x00}), 0xFE);
    // Page 1 has not been written, so a write that got past the lock would show there. Its first
    // word is below 256, which lets the address go in the low byte alone.
    LoadPage(Part().nFlashPageWords);
    m_driver.Send({0x4C, 0x00, Lo(Part().nFlashPageWords), 0x00});
    WaitUs(Part().nFlashWriteUs);
    m_driver.Send({0xC0, 0x00, 0x01, 0x22});
    WaitUs(Part().nEepromWriteUs);
    // The flash is indexed in bytes, so the first word of page 1 stands at twice the page's words:
    // 32 for 16-word pages.
    EXPECT_EQ(m_chip.Flash()[std::size_t{2} * Part().nFlashPageWords], 0xFF);
    EXPECT_EQ(m_chip.Eeprom()[1], 0xFF);
    EXPECT_EQ(m_driver.Answer({0x20, 0x00, 0x00, 0x00}), Pattern(0)) << "reads still show the contents";
    EXPECT_EQ(m_driver.Answer({0xA0, 0x00, 0x00, 0x00}), 0x21);

    // Mode 3: every bit the part has, asked for with all of byte 4 at 0.
    m_driver.Send({0xAC, 0xE0, 0x00, 0x00});
    WaitUs(Part().nFuseWriteUs);
    EXPECT_EQ(m_driver.Answer({0x58, 0x00, 0x00, 0x00}), byUnused);
    EXPECT_EQ(m_chip.Lock(), LockState::VerificationDisabled);
    // The contents are still in the chip; with verification disabled its reads give 0xFF in their
    // place.
    EXPECT_EQ(m_driver.Answer({0x20, 0x00, 0x00, 0x00}), 0xFF);
    EXPECT_EQ(m_driver.Answer({0xA0, 0x00, 0x00, 0x00}), 0xFF);
    EXPECT_EQ(m_driver.Answer({0x30, 0x00, 0x01, 0x00}), Part().signature[1]) << "the signature stays readable";

    // Lock bits are never unprogrammed but by a chip erase.
    m_driver.Send({0xAC, 0xE0, 0x00, 0xFF});
    // The 1 bits in this write ask for nothing, so the bits already programmed stay so.
    WaitUs(Part().nFuseWriteUs);
    EXPECT_EQ(m_chip.Lock(), LockState::VerificationDisabled);
    m_driver.Send({0xAC, 0x80, 0x00, 0x00});
    WaitUs(Part().nEraseUs);
    EXPECT_EQ(m_driver.Answer({0x58, 0x00, 0x00, 0x00}), 0xFF);
    // With the lock gone reads show the real contents again, so this 0xFF means that the erase
    // cleared the flash too.
    EXPECT_EQ(m_driver.Answer({0x20, 0x00, 0x00, 0x00}), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Parts, LockTest, testing::ValuesIn(PagedChips()), PartName);

}  // namespace
