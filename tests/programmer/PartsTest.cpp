// Every row of the parts table against the simulated chip of that part:
// the terminal tool's one-session Auto and the window's Auto of a real
// avr-gcc build give back the same bytes; the session's schedule is what
// the data sheet allows (one power-up, polling, erased pages skipped, the
// clock never faster than asked); lock bits, fuses, an unknown chip, an
// image too large and a chip that never gets ready.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "Fuses.h"
#include "PartFixtures.h"

#include <memory>

using simulator::Instruction;
using simulator::LockState;

namespace {

// The simulated PC with one part in LPT1's socket, the core on it.
class PartBench {
public:
    explicit PartBench(const PartInfo& part)
        : m_device([this] { return m_machine.Microseconds(); }, part), m_link(m_port, m_nDelayBit, m_nDelayByte)
    {
        m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
        m_machine.PortAt(kLpt1)->Attach(&m_device);
        m_port.Open(1);
    }

    // One session as quorix-cli runs it.
    bool Auto(const CMemoryImage& image)
    {
        CChipSession session(m_link, m_sink);
        CChipOperations operations(session, m_sink);
        return session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
               operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }

    std::vector<BYTE> Read(UINT nCount)
    {
        CChipSession session(m_link, m_sink);
        std::vector<BYTE> bytes;
        EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_TRUE(CChipOperations(session, m_sink).ReadFlash(bytes, nCount));
        return bytes;
    }

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    CParallelPort m_port;
    UINT m_nDelayBit = 0;
    UINT m_nDelayByte = 1;
    CProgrammingLink m_link;
    CRecordingSink m_sink;
};

class PartsTest : public testing::TestWithParam<const PartInfo*> {};

std::string NameOfPart(const testing::TestParamInfo<const PartInfo*>& info) { return info.param->pszName; }

std::vector<const PartInfo*> AllParts()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts())
        parts.push_back(&part);
    return parts;
}

TEST_P(PartsTest, AutoOfItsBuildThenReadGivesBackTheSameBytes)
{
    const PartInfo& part = *GetParam();
    PartBench bench(part);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    bench.m_machine.ClearSleeps();
    ASSERT_TRUE(bench.Auto(ImageOfBytes(bytes))) << testing::PrintToString(bench.m_sink.m_messages);

    EXPECT_EQ(bench.Read(static_cast<UINT>(bytes.size())), bytes);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_TRUE(std::all_of(bench.m_device.Flash().begin() + static_cast<long>(bytes.size()),
                            bench.m_device.Flash().end(), [](BYTE by) { return by == 0xFF; }));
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
    EXPECT_EQ(device.SeenCount(Instruction::ProgrammingEnable), 1);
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

TEST_P(PartsTest, FusesReadTheirFactoryValuesAndASafeWriteTakes)
{
    const PartInfo& part = *GetParam();
    if (!part.HasFuses())
        GTEST_SKIP() << part.pszName << " has no fuses";
    PartBench bench(part);
    CChipSession session(bench.m_link, bench.m_sink);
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
    EXPECT_TRUE(DangerousSettings(part, FuseByte::Low, byLow).empty() || part.spien.byte == FuseByte::Low);
    if (part.spien.byte != FuseByte::Low) {
        EXPECT_TRUE(operations.WriteFuse(FuseByte::Low, byLow));
        EXPECT_EQ(operations.ReadFuse(FuseByte::Low), byLow);
    }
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
    EXPECT_THAT(findingFor(part.rstdisbl, true), testing::HasSubstr("RSTDISBL"));
    EXPECT_THAT(findingFor(part.spien, false), testing::HasSubstr("SPIEN"));
    if (part.dwen.bPresent) {
        EXPECT_THAT(findingFor(part.dwen, true), testing::HasSubstr("DWEN"));
    }
    // Clock select all zero: an external clock on every part.
    const BYTE byExternal = static_cast<BYTE>(part.Fuse(part.clock.byte).byFactory & ~part.clock.byMask);
    EXPECT_THAT(testing::PrintToString(DangerousSettings(part, part.clock.byte, byExternal)),
                testing::HasSubstr("crystal or an external clock"));
}

INSTANTIATE_TEST_SUITE_P(Parts, PartsTest, testing::ValuesIn(AllParts()), NameOfPart);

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

TEST(PartRefusalTest, ImageLargerThanThePartIsRefusedBeforeAnyWrite)
{
    const PartInfo& part = *FindPartByName("ATtiny13A");
    PartBench bench(part);
    std::vector<BYTE> bytes(part.FlashBytes() + 2, 0x5A);
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    EXPECT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
    EXPECT_EQ(programmer.LastFailure(), Failure::TooLarge);
    EXPECT_THAT(testing::PrintToString(bench.m_sink.m_messages), testing::HasSubstr("does not fit the ATtiny13A"));
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(programmer.Program(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 0);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::LoadFlashPage), 0);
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
