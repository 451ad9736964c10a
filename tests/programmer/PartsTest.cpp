// Every row of the parts table against the simulated chip of that part:
// the terminal tool's one-session Auto of a real avr-gcc build gives back
// the same bytes, through a cable and through every other programmer, and
// so do EEPROM writes, fuses and lock bits, while an unknown signature and
// an image too large write nothing; the window's Auto does, on a cable and
// on a USBasp, where a stick pulled out is told; the session's schedule is
// what the data sheet allows (one power-up, polling, erased pages skipped,
// the clock never faster than asked); lock bits, fuses, an unknown chip, an
// image too large and a chip that never gets ready.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "Fuses.h"
#include "PartBench.h"
#include "PartFixtures.h"
#include "ProgrammerChoice.h"
#include "SimulatedUsbasp.h"

#include <memory>

using simulator::Instruction;
using simulator::LockState;

namespace {

class PartsTest : public testing::TestWithParam<const PartInfo*> {};

// The value of the field under the mask, its bits gathered to the right.
unsigned Field(unsigned nValue, BYTE byMask)
{
    unsigned nField = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((byMask >> nBit) & 1) != 0)
            nField = (nField << 1) | ((nValue >> nBit) & 1U);
    }
    return nField;
}

std::string NameOfPart(const testing::TestParamInfo<const PartInfo*>& info) { return info.param->pszName; }

std::vector<const PartInfo*> AllParts()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts())
        parts.push_back(&part);
    return parts;
}

// One power-up of the data sheet's 20 ms (with the margin), then nothing
// but what the chip needs: pages of erased bytes are not written, every
// wait after a write is a poll where the part has RDY/BSY, and no clock
// phase is shorter than the session asked for.
TEST_P(PartsTest, SessionScheduleIsWhatTheDataSheetAllows)
{
    const PartInfo& part = *GetParam();
    PartBench bench(part);
    // Data in the first and the third page (or bytes), nothing between.
    const UINT nPageBytes = part.WritesPages() ? 2 * part.nFlashPageWords : 2;
    CMemoryImage image;
    for (UINT n = 0; n < 4; ++n) {
        image.Set(n, static_cast<BYTE>(0x10 + n));
        image.Set(2 * nPageBytes + n, static_cast<BYTE>(0x20 + n));
    }
    for (UINT n = 4; n < 2 * nPageBytes; ++n)
        image.Set(n, 0xFF);
    bench.m_machine.ClearSleeps();
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);

    const std::vector<DWORD> sleeps = bench.m_machine.Sleeps();
    ASSERT_FALSE(sleeps.empty());
    EXPECT_EQ(sleeps.front(), kResetWaitUs * 110 / 100 / 1000) << "one power-up, the data sheet's wait";
    const simulator::TargetDevice& device = bench.m_device;
    // A part without the echo: the unechoed attempts at the normal clock
    // (its signature tells it before any slower one is tried), the one its
    // signature judged, and the one after its chip erase.
    if (part.bEnableEchoes)
        EXPECT_EQ(device.SeenCount(Instruction::ProgrammingEnable), 1);
    else
        EXPECT_LE(device.SeenCount(Instruction::ProgrammingEnable), 1 + CProgrammingLink::kResetRetries + 2);
    EXPECT_EQ(device.SeenCount(Instruction::ChipErase), 1);
    if (part.WritesPages()) {
        EXPECT_EQ(device.SeenCount(Instruction::WriteFlashPage), 2) << "the all-erased page is skipped";
        EXPECT_EQ(device.SeenCount(Instruction::LoadFlashPage), static_cast<int>(2 * nPageBytes));
    } else {
        EXPECT_EQ(device.SeenCount(Instruction::WriteFlash), 8) << "erased bytes are not written";
    }
    if (part.bPollsReady) {
        EXPECT_GT(device.SeenCount(Instruction::PollReady), 0);
        // Only the power-up sleeps; every other wait is a poll.
        EXPECT_EQ(sleeps.size(), 1u);
    }
    ASSERT_TRUE(device.ShortestSckHighNs() && device.ShortestSckLowNs());
    EXPECT_GE(*device.ShortestSckHighNs(), bench.m_link.SckPhaseNs());
    EXPECT_GE(*device.ShortestSckLowNs(), bench.m_link.SckPhaseNs());
}

TEST_P(PartsTest, WindowAutoWritesItsBuildWithTheSameTexts)
{
    const PartInfo& part = *GetParam();
    PartBench bench(part);
    std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1)
        << testing::PrintToString(bench.m_sink.m_messages);

    // The ATtiny2313A answers as the ATtiny2313 does: the first row with
    // its signature.
    EXPECT_EQ(&programmer.Part(), FindPartBySignature(part.signature));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_EQ(bench.m_sink.m_strStatus, "Verfify Ok");
    EXPECT_TRUE(bench.m_sink.m_messages.empty());
    for (const char* pszText : {"Erase", "Blank Check", "Program Flash", "Verfy Flash"})
        EXPECT_THAT(bench.m_sink.m_statusTexts, testing::Contains(pszText));
}

TEST_P(PartsTest, LockButtonsProgramLb1AndThenLb2WithThePartsOwnInstruction)
{
    const PartInfo& part = *GetParam();
    PartBench bench(part);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.LockBit1(), 1);
    EXPECT_EQ(bench.m_device.Lock(), LockState::ProgrammingDisabled);
    ASSERT_EQ(programmer.LockBit2(), 1);
    EXPECT_EQ(bench.m_device.Lock(), LockState::VerificationDisabled);
    EXPECT_EQ(bench.m_sink.m_strStatus, "Lock 2 Bit Ok");
}

// Every setting that would cut the chip off is named, with its bit; the
// factory values never are.
TEST_P(PartsTest, FuseGuardNamesEverySettingThatCutsTheChipOff)
{
    const PartInfo& part = *GetParam();
    if (!part.HasFuses())
        GTEST_SKIP() << part.pszName << " has no fuses";
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent) {
            EXPECT_TRUE(DangerousSettings(part, byte, part.Fuse(byte).byFactory).empty()) << FuseByteName(byte);
        }
    }
    const auto findingFor = [&](const FuseBit& bit, bool bProgram) {
        BYTE byValue = part.Fuse(bit.byte).byFactory;
        byValue = static_cast<BYTE>(bProgram ? byValue & ~(1 << bit.nBit) : byValue | (1 << bit.nBit));
        const std::vector<std::string> findings = DangerousSettings(part, bit.byte, byValue);
        return findings.size() == 1 ? findings[0] : std::string("<") + std::to_string(findings.size()) + ">";
    };
    if (part.rstdisbl.bPresent) {
        EXPECT_THAT(findingFor(part.rstdisbl, true), testing::HasSubstr("RSTDISBL"));
    }
    // Where the write carries SPIEN, unprogramming it cuts the chip off;
    // where it does not (the AT90S parts), no value changes it, forced or
    // not.
    if (part.spien.bPresent && CarriesSpien(part)) {
        EXPECT_THAT(findingFor(part.spien, false), testing::HasSubstr("SPIEN"));
    } else if (part.spien.bPresent) {
        const BYTE byUnprogrammed = static_cast<BYTE>(part.Fuse(part.spien.byte).byFactory | (1 << part.spien.nBit));
        EXPECT_THAT(testing::PrintToString(ReservedSettings(part, part.spien.byte, byUnprogrammed)),
                    testing::HasSubstr("which serial programming cannot change"));
    }
    if (part.dwen.bPresent) {
        EXPECT_THAT(findingFor(part.dwen, true), testing::HasSubstr("DWEN"));
    }
    // Every clock select value either runs alone, needs one thing on the
    // board (named), or is reserved and refused outright: never two of those.
    const ClockSelect& clock = part.clock;
    const BYTE byFactory = part.Fuse(clock.byte).byFactory;
    int nOffBoard = 0;
    for (unsigned nValue = 0; nValue <= clock.byMask; ++nValue) {
        if ((nValue & ~unsigned{clock.byMask}) != 0)
            continue;
        const unsigned nSelect = Field(nValue, clock.byMask);
        const BYTE byValue = static_cast<BYTE>((byFactory & ~clock.byMask) | nValue);
        const bool bRunsAlone = ((clock.wRunsAlone >> nSelect) & 1U) != 0;
        const std::vector<std::string> needs = DangerousSettings(part, clock.byte, byValue);
        const std::size_t nReserved = ReservedSettings(part, clock.byte, byValue).size();
        EXPECT_EQ((bRunsAlone ? 1U : 0U) + needs.size() + nReserved, 1U) << "clock select " << nSelect;
        nOffBoard += bRunsAlone ? 0 : 1;
        // An external clock signal is named as such: a crystal does not run it.
        if (((clock.wExternalClock >> nSelect) & 1U) != 0) {
            EXPECT_THAT(testing::PrintToString(needs), testing::HasSubstr("runs only on a clock signal fed into"));
        }
    }
    // Parts that run on the board's crystal whatever the fuses have none.
    EXPECT_EQ(nOffBoard == 0, clock.byMask == 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, PartsTest, testing::ValuesIn(AllParts()), NameOfPart);

// --- the same through every programmer

class PartsOnProgrammerTest : public testing::TestWithParam<std::tuple<const PartInfo*, BenchProgrammer>> {};

std::string NameOfPartOnProgrammer(const testing::TestParamInfo<std::tuple<const PartInfo*, BenchProgrammer>>& info)
{
    return std::string(std::get<0>(info.param)->pszName) + "_" + std::get<1>(info.param).Name();
}

TEST_P(PartsOnProgrammerTest, AutoOfItsBuildThenReadGivesBackTheSameBytes)
{
    const auto [pPart, kind] = GetParam();
    const PartInfo& part = *pPart;
    PartBench bench(part, kind);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    bench.m_machine.ClearSleeps();
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);

    EXPECT_EQ(bench.Read(static_cast<UINT>(bytes.size())), bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_TRUE(std::all_of(bench.m_device.Flash().begin() + static_cast<long>(bytes.size()),
                            bench.m_device.Flash().end(), [](BYTE by) { return by == 0xFF; }));
}

TEST_P(PartsOnProgrammerTest, FusesReadTheirFactoryValuesAndASafeWriteTakes)
{
    const auto [pPart, kind] = GetParam();
    const PartInfo& part = *pPart;
    if (!part.HasFuses())
        GTEST_SKIP() << part.pszName << " has no fuses";
    PartBench bench(part, kind);
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    CChipOperations operations(session, bench.m_sink);
    for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended}) {
        if (part.Fuse(byte).bPresent) {
            EXPECT_EQ(operations.ReadFuse(byte), part.Fuse(byte).byFactory) << FuseByteName(byte);
        }
    }
    // The factory low fuse with CKDIV8 unprogrammed where the part has it:
    // the same oscillator, eight times faster.
    const BYTE byLow = static_cast<BYTE>(part.Fuse(FuseByte::Low).byFactory | 0x80);
    const bool bSpienInLow = part.spien.bPresent && part.spien.byte == FuseByte::Low;
    EXPECT_TRUE(DangerousSettings(part, FuseByte::Low, byLow).empty() || bSpienInLow);
    if (!bSpienInLow) {
        EXPECT_TRUE(operations.WriteFuse(FuseByte::Low, byLow));
        EXPECT_EQ(operations.ReadFuse(FuseByte::Low), byLow);
    }
}

TEST_P(PartsOnProgrammerTest, EepromWriteThenReadIsExact)
{
    const auto [pPart, kind] = GetParam();
    PartBench bench(*pPart, kind);
    CMemoryImage image;
    for (UINT n = 0; n < pPart->nEepromBytes; ++n)
        image.Set(n, static_cast<BYTE>(0x5A ^ (3 * n)));
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    CChipOperations operations(session, bench.m_sink);
    ASSERT_TRUE(operations.WriteEeprom(image)) << bench.m_sink.m_strStatus;
    std::vector<BYTE> bytes;
    ASSERT_TRUE(operations.ReadEeprom(bytes, pPart->nEepromBytes));
    EXPECT_EQ(bytes, image.bytes);
    EXPECT_EQ(bench.m_device.Eeprom(), image.bytes);
}

TEST_P(PartsOnProgrammerTest, LockOneThenTwoProgramsLb1AndThenLb2)
{
    const auto [pPart, kind] = GetParam();
    PartBench bench(*pPart, kind);
    for (const auto& [nMode, lock] :
         {std::pair{1, LockState::ProgrammingDisabled}, std::pair{2, LockState::VerificationDisabled}}) {
        CChipSession session(bench.Programmer(), bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_TRUE(CChipOperations(session, bench.m_sink).WriteLockBits(nMode));
        session.End();
        EXPECT_EQ(bench.m_device.Lock(), lock) << "lock " << nMode;
    }
}

// A signature no row has: the session stops at it (a chip without the
// echo, found by its signature alone, is no chip then), and nothing that
// writes reaches the chip.
TEST_P(PartsOnProgrammerTest, UnknownSignatureWritesNothing)
{
    const auto [pPart, kind] = GetParam();
    PartBench bench(*pPart, kind);
    bench.m_device.SetSignature({0x1E, 0x97, 0x42});
    CChipSession session(bench.Programmer(), bench.m_sink);
    if (pPart->bEnableEchoes) {
        EXPECT_EQ(session.Start(), CChipSession::Outcome::UnknownPart);
        EXPECT_EQ(session.ReadSignature(), (Signature{0x1E, 0x97, 0x42}));
    } else {
        EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    }
    for (const Instruction write : {Instruction::ChipErase, Instruction::LoadFlashPage, Instruction::WriteFlash,
                                    Instruction::WriteEeprom, Instruction::WriteFuse, Instruction::WriteLockBits})
        EXPECT_EQ(bench.m_device.SeenCount(write), 0) << static_cast<int>(write);
}

// The window's Auto checks the image against the part found before its
// erase, whatever reaches the chip. (On the parallel port the design's
// part keeps the window's own schedule, whose image is the part's size.)
TEST_P(PartsOnProgrammerTest, TooLargeImageIsRefusedBeforeTheErase)
{
    const auto [pPart, kind] = GetParam();
    const bool bParallel = kind.kind == ProgrammerKind::Cable && kind.pszSerialCable == nullptr;
    if (bParallel && pPart == &DesignPart())
        GTEST_SKIP() << "the window's own schedule";
    PartBench bench(*pPart, kind);
    std::vector<BYTE> bytes(pPart->FlashBytes() + 2, 0x5A);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    if (!bParallel)
        programmer.UseProgrammer(&bench.Programmer());
    EXPECT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
    EXPECT_EQ(programmer.LastFailure(), Failure::TooLarge);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
    EXPECT_TRUE(
        std::all_of(bench.m_device.Flash().begin(), bench.m_device.Flash().end(), [](BYTE by) { return by == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PartsOnProgrammerTest,
    testing::Combine(testing::ValuesIn(AllParts()),
                     testing::Values(BenchProgrammer(ProgrammerKind::Cable), BenchProgrammer(ProgrammerKind::Usbasp),
                                     BenchProgrammer(ProgrammerKind::Usbtiny), BenchProgrammer("ponyser"),
                                     BenchProgrammer("dasa"), BenchProgrammer(ProgrammerKind::AvrispMk2),
                                     BenchProgrammer(ProgrammerKind::Stk500v2))),
    NameOfPartOnProgrammer);

// --- the window on a USBasp: every part, the design's too, through the
// table-driven operations

class WindowOnUsbaspTest : public testing::TestWithParam<const PartInfo*> {};

TEST_P(WindowOnUsbaspTest, AutoWritesItsBuildWithTheSameTexts)
{
    const PartInfo& part = *GetParam();
    PartBench bench(part, ProgrammerKind::Usbasp);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    programmer.UseProgrammer(&bench.Programmer());
    ASSERT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1)
        << testing::PrintToString(bench.m_sink.m_messages) << " at " << programmer.FailedAddress() << " read "
        << int{programmer.FailedRead()};

    EXPECT_EQ(&programmer.Part(), FindPartBySignature(part.signature));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_EQ(bench.m_sink.m_strStatus, "Verfify Ok");
    EXPECT_TRUE(bench.m_sink.m_messages.empty());
    if (part.WritesPages()) {
        EXPECT_GT(bench.m_stick.Requests(simulator::SimulatedUsbasp::WriteFlash), 0) << "whole pages through the stick";
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, WindowOnUsbaspTest, testing::ValuesIn(AllParts()), NameOfPart);

// Pulled out at any point of Auto, the stick's loss is told and nothing is
// called Ok; with no stick chosen or found, nothing runs.
TEST(WindowOnUsbaspLossTest, StickPulledOutMidAutoIsToldNeverOk)
{
    const PartInfo& part = *FindPartByName("ATmega328P");
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    // How many transfers a whole Auto takes, so that the stick goes at its
    // start, early on, half way and at its very end.
    int nAll = 0;
    {
        PartBench whole(part, ProgrammerKind::Usbasp);
        CDeviceProgrammer programmer(whole.m_link, whole.m_sink);
        programmer.UseProgrammer(&whole.Programmer());
        ASSERT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1);
        nAll = whole.m_machine.UsbPorts().Transfers(whole.m_nStickAddress);
    }
    for (int nTransfers : {0, 3, nAll / 2, nAll - 2}) {
        SCOPED_TRACE(nTransfers);
        PartBench bench(part, ProgrammerKind::Usbasp);
        CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
        programmer.UseProgrammer(&bench.Programmer());
        bench.m_machine.UsbPorts().UnplugAfter(bench.m_nStickAddress, nTransfers);
        EXPECT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
        EXPECT_EQ(programmer.LastFailure(), Failure::NotResponding);
        ASSERT_EQ(bench.m_sink.m_messages.size(), 1u);
        EXPECT_THAT(bench.m_sink.m_messages[0], testing::StartsWith("The operation was cut short: "));
        EXPECT_THAT(bench.m_sink.m_strStatus, testing::Not(testing::HasSubstr("Ok")));
    }
    PartBench bench(part, ProgrammerKind::Usbasp);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    programmer.UseProgrammer(nullptr);
    EXPECT_EQ(programmer.Erase(), 0);
    EXPECT_EQ(programmer.LastFailure(), Failure::NoPort);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
}

// --- the window and the terminal tool's refusals

TEST(PartRefusalTest, UnknownSignatureTouchesNothing)
{
    PartBench bench(*FindPartByName("ATtiny2313"));
    bench.m_device.SetSignature({0x1E, 0x97, 0x42});
    std::vector<BYTE> bytes(16, 0x12);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    EXPECT_EQ(programmer.Auto(bytes.data(), 15), 0);
    EXPECT_EQ(programmer.LastFailure(), Failure::UnknownPart);
    ASSERT_EQ(bench.m_sink.m_messages.size(), 1u);
    EXPECT_THAT(bench.m_sink.m_messages[0], testing::HasSubstr("1E 97 42"));
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::LoadFlashPage), 0);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::WriteLockBits), 0);
}

// The ATmega2560 too: 256 KB and one word, through the window's Auto and
// the terminal tool's check.
TEST(PartRefusalTest, ImageLargerThanThePartIsRefusedBeforeAnyWrite)
{
    for (const char* pszPart : {"ATtiny13A", "ATmega2560"}) {
        SCOPED_TRACE(pszPart);
        const PartInfo& part = *FindPartByName(pszPart);
        PartBench bench(part);
        std::vector<BYTE> bytes(part.FlashBytes() + 2, 0x5A);
        CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
        EXPECT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
        EXPECT_EQ(programmer.LastFailure(), Failure::TooLarge);
        const std::string strTooLarge = std::string("does not fit the ") + pszPart;
        EXPECT_THAT(testing::PrintToString(bench.m_sink.m_messages), testing::HasSubstr(strTooLarge));
        EXPECT_EQ(programmer.Program(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
        bench.m_sink.m_messages.clear();
        EXPECT_EQ(programmer.Verify(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
        EXPECT_EQ(programmer.LastFailure(), Failure::TooLarge);
        EXPECT_THAT(testing::PrintToString(bench.m_sink.m_messages), testing::HasSubstr(strTooLarge));
        CChipSession session(bench.m_link, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_FALSE(CChipOperations(session, bench.m_sink).Fits(ImageOfBytes(bytes)));
        EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
        EXPECT_EQ(bench.m_device.SeenCount(Instruction::LoadFlashPage), 0);
        EXPECT_EQ(bench.m_device.Flash()[0], 0xFF);
    }
}

// A factory-fresh ATtiny2313 runs at 1 MHz and misses SCK phases of a
// microsecond: its answers come back out of step, and the session tries
// once more four times slower, where it is found.
TEST(PartRefusalTest, ClockTooFastForTheChipIsRetriedSlower)
{
    PartBench bench(*FindPartByName("ATtiny2313"));
    bench.m_device.SetEnforceSckTiming(true);
    bench.m_link.SetSckPhaseNs(1000);
    CChipSession session(bench.m_link, bench.m_sink);
    session.SetClockChoice(false);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_STREQ(session.Part().pszName, "ATtiny2313");
    EXPECT_EQ(bench.m_link.SckPhaseNs(), 4000u);
}

// --- the parts with a quirk of their own

// The ATmega2560's 256 KB: pages at both ends of each 64K-word bank, so
// the session crosses the boundary both ways; every byte lands where its
// address says, none a bank lower.
TEST(PartQuirkTest, Atmega2560ImageInBothBanksIsWrittenAndReadBackExactly)
{
    const PartInfo& part = *FindPartByName("ATmega2560");
    PartBench bench(part);
    const UINT nPageBytes = 2 * part.nFlashPageWords;
    const UINT nBankBytes = 2 * PartInfo::kWordsPerBank;
    CMemoryImage image;
    for (const UINT nFirst : {0U, nBankBytes - nPageBytes, nBankBytes, part.FlashBytes() - nPageBytes}) {
        for (UINT n = nFirst; n < nFirst + nPageBytes; ++n)
            image.Set(n, static_cast<BYTE>((n >> 16) * 0x40 + n % 251));
    }
    ASSERT_EQ(image.Size(), part.FlashBytes());
    ASSERT_TRUE(bench.Auto(image)) << testing::PrintToString(bench.m_sink.m_messages);

    const std::vector<BYTE>& flash = bench.m_device.Flash();
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        ASSERT_EQ(flash[n], image.Names(n) ? image.bytes[n] : BYTE{0xFF}) << n;
    // Once per session at its first access, then at each change of bank:
    // blank check 0, 1; program 0, 1; verify 0, 1.
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::LoadExtendedAddress), 6);

    // A new session, the chip still on the last bank: the first read
    // selects bank 0 again.
    const std::vector<BYTE> start = bench.Read(nPageBytes);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), image.bytes.begin()));
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::LoadExtendedAddress), 7);
}

// The AT90S1200 gives no echo: its signature tells, no stray SCK edge
// ever puts it out of step (the chip would ignore every frame after one),
// and it is restarted after its chip erase.
TEST(PartQuirkTest, At90s1200IsProgrammedWithoutItsEcho)
{
    const PartInfo& part = *FindPartByName("AT90S1200");
    PartBench bench(part);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    CChipSession session(bench.m_link, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(&session.Part(), &part);
    CChipOperations operations(session, bench.m_sink);
    const CMemoryImage image = ImageOfBytes(bytes);
    ASSERT_TRUE(operations.Erase() && operations.Blank(&image) && operations.ProgramFlash(image) &&
                operations.VerifyFlash(image))
        << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_EQ(bench.m_device.IgnoredCount(), 0);
}

// A chip without the echo whose signature names a part that has one stays
// not responding: the signature is only trusted for a part without it.
TEST(PartQuirkTest, ChipWithoutTheEchoIsTakenOnlyAsAPartWithoutIt)
{
    PartBench bench(*FindPartByName("AT90S1200"));
    bench.m_device.SetSignature(DesignPart().signature);
    CChipSession session(bench.m_link, bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
}

// A chip whose write never ends: the poll gives up after its bound, with
// the message, and the chip is released.
TEST(PartRefusalTest, PartThatNeverGetsReadyFailsWithinItsBound)
{
    for (const char* pszPart : {"ATtiny2313", "ATmega8A", "AT90S2313"}) {
        SCOPED_TRACE(pszPart);
        const PartInfo& part = *FindPartByName(pszPart);
        PartBench bench(part);
        bench.m_device.SetWriteTime(3600 * 1000);
        std::vector<BYTE> bytes(4, 0x12);
        CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
        const std::uint64_t nStart = bench.m_machine.Microseconds();
        EXPECT_EQ(programmer.Auto(bytes.data(), 3), 0);
        const std::uint64_t nBound = std::uint64_t{part.nFlashWaitUs} * 110 / 100 * kBusyBoundFactor;
        // The power-ups and erase before the write, then the bound.
        EXPECT_LE(bench.m_machine.Microseconds() - nStart, std::uint64_t{5'000'000} + 2 * nBound);
        EXPECT_EQ(bench.m_sink.m_messages.size(), 1u);
        EXPECT_FALSE(bench.m_sink.m_strStatus.ends_with("Ok")) << bench.m_sink.m_strStatus;
    }
}

}  // namespace

namespace {

// A row is found by its name, by the build tools' short id and by the name
// of a part that differs only by a suffix that changes nothing in
// programming, in any case; an id of several parts finds each of them.
TEST(PartNameTest, NamesShortIdsAndSuffixesFindTheirRows)
{
    struct Case {
        const char* pszGiven;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"atmega328p", {"ATmega328P"}},
        {"m328p", {"ATmega328P"}},
        {"m328", {"ATmega328"}},
        {"ATmega328", {"ATmega328"}},
        {"M8", {"ATmega8A"}},
        {"ATmega8", {"ATmega8A"}},
        {"t13", {"ATtiny13A"}},
        {"m48", {"ATmega48A"}},
        {"m48pa", {"ATmega48PA"}},
        {"m644p", {"ATmega644PA"}},
        {"t861", {"ATtiny861A"}},
        {"2313", {"AT90S2313"}},
        {"t2313", {"ATtiny2313"}},
        {"2343", {"AT90S2323", "AT90S2343"}},
        {"m1284", {}},
        {"m32x", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (const PartInfo* pPart : FindPartsByName(c.pszGiven))
            rows.emplace_back(pPart->pszName);
        EXPECT_EQ(rows, c.rows) << c.pszGiven;
        const PartInfo* pFirst = FindPartByName(c.pszGiven);
        EXPECT_EQ(pFirst == nullptr ? std::string() : std::string(pFirst->pszName),
                  c.rows.empty() ? std::string() : c.rows.front())
            << c.pszGiven;
    }
}

// The ATmega48A/88A/168A answer with signatures of their own and are the
// PA parts otherwise.
TEST(PartNameTest, APartsAreThePaRowsButForTheirSignatures)
{
    for (const auto& [pszA, pszPa, signature] :
         {std::tuple{"ATmega48A", "ATmega48PA", Signature{0x1E, 0x92, 0x05}},
          std::tuple{"ATmega88A", "ATmega88PA", Signature{0x1E, 0x93, 0x0A}},
          std::tuple{"ATmega168A", "ATmega168PA", Signature{0x1E, 0x94, 0x06}}}) {
        const PartInfo& a = *FindPartByName(pszA);
        const PartInfo& pa = *FindPartByName(pszPa);
        EXPECT_EQ(FindPartBySignature(signature), &a) << pszA;
        EXPECT_EQ(a.FlashBytes(), pa.FlashBytes()) << pszA;
        EXPECT_EQ(a.nFlashPageWords, pa.nFlashPageWords) << pszA;
        EXPECT_EQ(a.nEepromBytes, pa.nEepromBytes) << pszA;
        EXPECT_EQ(a.byLockBitsPresent, pa.byLockBitsPresent) << pszA;
        for (FuseByte byte : {FuseByte::Low, FuseByte::High, FuseByte::Extended})
            EXPECT_EQ(a.Fuse(byte).byFactory, pa.Fuse(byte).byFactory) << pszA;
    }
}

}  // namespace
