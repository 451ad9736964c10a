// The session's serial clock from the chip's own clock, on the simulated
// PC over every part with clock fuses: the simulated chip runs at the clock
// its fuses select and misses every SCK phase too short for it, so a rate
// too fast shows as answers out of step; the window's first contact too.
#include "ChipClock.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The simulated PC with one part in LPT1's socket, its SCK timing
// enforced to the nanosecond.
class ClockBench {
public:
    explicit ClockBench(const PartInfo& part)
        : m_device([this] { return m_machine.Microseconds(); }, ChipOf(part)), m_link(m_port, m_nDelayBit, m_nDelayByte)
    {
        m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
        m_device.SetEnforceSckTiming(true);
        m_machine.PortAt(kLpt1)->Attach(&m_device);
        m_port.Open(1);
    }

    // The part's factory fuses with the low byte's bits in byClear cleared
    // and those in bySet set.
    void SetLowFuse(BYTE byClear, BYTE bySet)
    {
        simulator::ChipMemory::Fuses fuses{};
        const simulator::ChipFacts& chip = m_device.Chip();
        for (std::size_t n = 0; n < simulator::kFuseBytes; ++n)
            fuses[n] = chip.fuses[n].byFactory;
        BYTE& byLow = fuses[static_cast<std::size_t>(simulator::FuseByte::Low)];
        byLow = static_cast<BYTE>((byLow & ~byClear) | bySet);
        m_device.SetFuses(fuses);
    }

    // Bytes at the start of the flash, written at the safe rate.
    std::vector<BYTE> WriteSample()
    {
        CMemoryImage image;
        std::vector<BYTE> bytes;
        for (UINT n = 0; n < 8; ++n) {
            image.Set(n, static_cast<BYTE>(0x35 + 7 * n));
            bytes.push_back(image.bytes[n]);
        }
        CChipSession session(m_link, m_sink);
        session.SetClockChoice(false);
        EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_TRUE(CChipOperations(session, m_sink).ProgramFlash(image));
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

// The low fuse's CKDIV8 bit, where the part has one.
BYTE Ckdiv8Mask(const PartInfo& part)
{
    return part.clock.ckdiv8.bPresent ? static_cast<BYTE>(1U << part.clock.ckdiv8.nBit) : 0;
}

// The parts whose clock select names an internal oscillator and, at 0000,
// an external clock signal: the AT90S parts' clocks are the board's.
std::vector<const PartInfo*> PartsWithClockFuses()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts()) {
        if (part.HasFuses() && part.clock.byMask != 0 && (part.clock.wExternalClock & 1U) != 0)
            parts.push_back(&part);
    }
    return parts;
}

// Of those, the ones with CKDIV8, whose factory clock is a division of a
// faster one the fuses can name.
std::vector<const PartInfo*> PartsWithCkdiv8()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo* pPart : PartsWithClockFuses()) {
        const FuseBit& ckdiv8 = pPart->clock.ckdiv8;
        const char* pszName = pPart->Fuse(ckdiv8.byte).bitNames[static_cast<std::size_t>(ckdiv8.nBit)];
        if (ckdiv8.bPresent && pszName != nullptr && std::string(pszName) == "CKDIV8")
            parts.push_back(pPart);
    }
    return parts;
}

struct FuseSetting {
    const char* pszName;
    bool bCkdiv8Unprogrammed;
};

class SerialClockTest : public testing::TestWithParam<std::tuple<const PartInfo*, FuseSetting>> {};

// The rate the clock allows, and every SCK phase long enough for the chip
// as it really runs: its signature and a read come back right.
TEST_P(SerialClockTest, SessionRunsAtTheRateItsClockAllows)
{
    const PartInfo& part = *std::get<0>(GetParam());
    ClockBench bench(part);
    const std::vector<BYTE> bytes = bench.WriteSample();
    if (std::get<1>(GetParam()).bCkdiv8Unprogrammed)
        bench.SetLowFuse(0, Ckdiv8Mask(part));
    const std::uint32_t nChipHz = bench.m_device.ClockKHz() * 1000;

    CChipSession session(bench.m_link, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(session.Part().signature, part.signature);
    EXPECT_EQ(session.Clock().nChipHz, nChipHz);
    EXPECT_TRUE(session.Clock().bFromFuses);
    EXPECT_FALSE(session.Clock().bSteppedBack);
    EXPECT_EQ(session.Clock().nSckHz, bench.m_link.SckHz());
    EXPECT_LE(bench.m_link.SckHz(), FastestSckHz(nChipHz));
    EXPECT_GT(bench.m_link.SckHz(), FastestSckHz(nChipHz) * 99 / 100);
    std::vector<BYTE> read;
    ASSERT_TRUE(CChipOperations(session, bench.m_sink).ReadFlash(read, static_cast<UINT>(bytes.size())));
    EXPECT_EQ(read, bytes);

    // The chip's own record: no phase shorter than 2 of its cycles.
    const std::uint64_t nShortestNs = 2 * 1000000000ULL / nChipHz;
    ASSERT_TRUE(bench.m_device.ShortestSckHighNs() && bench.m_device.ShortestSckLowNs());
    EXPECT_GE(*bench.m_device.ShortestSckHighNs(), nShortestNs);
    EXPECT_GE(*bench.m_device.ShortestSckLowNs(), nShortestNs);
}

INSTANTIATE_TEST_SUITE_P(Parts, SerialClockTest,
                         testing::Combine(testing::ValuesIn(PartsWithClockFuses()),
                                          testing::Values(FuseSetting{"Factory", false},
                                                          FuseSetting{"Ckdiv8Unprogrammed", true})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)->pszName) + "_" +
                                    std::get<1>(info.param).pszName;
                         });

class BoardClockTest : public testing::TestWithParam<const PartInfo*> {};

// An external clock: its frequency is the board's, unknown to the fuses,
// so the safe rate stays unless the user names the clock.
TEST_P(BoardClockTest, ExternalClockKeepsTheSafeRateUnlessGiven)
{
    const PartInfo& part = *GetParam();
    ClockBench bench(part);
    bench.m_device.SetBoardClockKHz(8000);
    bench.SetLowFuse(static_cast<BYTE>(part.clock.byMask | Ckdiv8Mask(part)), Ckdiv8Mask(part));
    const std::uint32_t nSafeHz = bench.m_link.SckHz();
    {
        CChipSession session(bench.m_link, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_EQ(bench.m_device.ClockKHz(), 8000u);
        EXPECT_EQ(session.Clock().nChipHz, 0u);
        EXPECT_EQ(session.Clock().nSckHz, nSafeHz);
        EXPECT_EQ(bench.m_link.SckHz(), nSafeHz);
    }
    CChipSession session(bench.m_link, bench.m_sink);
    session.SetClockChoice(true, 8000000);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_EQ(session.Clock().nChipHz, 8000000u);
    EXPECT_FALSE(session.Clock().bFromFuses);
    EXPECT_LE(bench.m_link.SckHz(), FastestSckHz(8000000));
    EXPECT_GT(bench.m_link.SckHz(), FastestSckHz(8000000) * 99 / 100);
    EXPECT_FALSE(session.Clock().bSteppedBack);
}

INSTANTIATE_TEST_SUITE_P(Parts, BoardClockTest, testing::ValuesIn(PartsWithClockFuses()),
                         [](const auto& info) { return std::string(info.param->pszName); });

// The window at Bit = 1, whose busy-wait takes no time on this clock: until
// the chip is known, its phases are still long enough for a factory-new
// chip, and Auto writes it.
class WindowClockTest : public testing::TestWithParam<const PartInfo*> {};

TEST_P(WindowClockTest, FirstContactIsPacedForAFactoryNewChip)
{
    ClockBench bench(*GetParam());
    bench.m_nDelayBit = 1;
    std::vector<BYTE> bytes;
    for (UINT n = 0; n < 8; ++n)
        bytes.push_back(static_cast<BYTE>(0x35 + 7 * n));
    CDeviceProgrammer programmer(bench.m_link, bench.m_sink);
    ASSERT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1)
        << testing::PrintToString(bench.m_sink.m_messages);
    EXPECT_EQ(bench.m_sink.m_strStatus, "Verfify Ok");
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
}

INSTANTIATE_TEST_SUITE_P(Parts, WindowClockTest, testing::ValuesIn(PartsWithClockFuses()),
                         [](const auto& info) { return std::string(info.param->pszName); });

class SlowChipTest : public testing::TestWithParam<const PartInfo*> {};

// The fuses say 8 MHz (or the fastest the part has), but the oscillator
// runs at an eighth of it: the faster rate garbles the check, the session
// steps back to the rate the chip answered at, says so, and reads right.
TEST_P(SlowChipTest, ChipSlowerThanItsFusesSayIsCaughtAndSteppedBack)
{
    const PartInfo& part = *GetParam();
    ClockBench bench(part);
    const std::vector<BYTE> bytes = bench.WriteSample();
    if (part.clock.ckdiv8.bPresent)
        bench.SetLowFuse(0, Ckdiv8Mask(part));
    else
        bench.SetLowFuse(part.clock.byMask, 0x04);  // the ATmega8A's 8 MHz
    bench.m_device.SetClockPercent(12);
    const std::uint32_t nSafeHz = bench.m_link.SckHz();

    CChipSession session(bench.m_link, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_TRUE(session.Clock().bSteppedBack);
    EXPECT_EQ(session.Clock().nSckHz, nSafeHz);
    EXPECT_EQ(bench.m_link.SckHz(), nSafeHz);
    EXPECT_NE(bench.m_sink.m_statusTexts.back().find("Slower clock"), std::string::npos);
    std::vector<BYTE> read;
    ASSERT_TRUE(CChipOperations(session, bench.m_sink).ReadFlash(read, static_cast<UINT>(bytes.size())));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(bench.m_device.Fuses()[static_cast<std::size_t>(FuseByte::High)], part.Fuse(FuseByte::High).byFactory);
}

INSTANTIATE_TEST_SUITE_P(Parts, SlowChipTest, testing::ValuesIn(PartsWithCkdiv8()),
                         [](const auto& info) { return std::string(info.param->pszName); });

// The parts whose clock select runs the chip on a 128 kHz oscillator, from
// the low fuse; with the low fuse's bits that select it.
std::vector<std::pair<const PartInfo*, BYTE>> PartsWith128kHz()
{
    std::vector<std::pair<const PartInfo*, BYTE>> parts;
    for (const PartInfo* pPart : PartsWithClockFuses()) {
        const ClockSelect& clock = pPart->clock;
        if (clock.byte != FuseByte::Low || (clock.ckdiv8.bPresent && clock.ckdiv8.byte != FuseByte::Low))
            continue;
        for (unsigned nSelect = 0; nSelect < clock.anInternalKHz.size(); ++nSelect) {
            if ((clock.wRunsAlone & (1U << nSelect)) == 0 || clock.anInternalKHz[nSelect] != 128)
                continue;
            // The select value's bits, lowest first, in the mask's bits.
            BYTE byBits = 0;
            unsigned nValueBit = 0;
            for (unsigned nBit = 0; nBit < 8; ++nBit) {
                if (((clock.byMask >> nBit) & 1U) != 0 && ((nSelect >> nValueBit++) & 1U) != 0)
                    byBits = static_cast<BYTE>(byBits | (1U << nBit));
            }
            parts.emplace_back(pPart, byBits);
        }
    }
    return parts;
}

class SlowOscillatorTest : public testing::TestWithParam<std::pair<const PartInfo*, BYTE>> {};

// A chip on its 128 kHz oscillator, 5 % slow as an uncalibrated one may
// run: the default rate and a quarter of it are too fast for it, so the
// session steps the clock down until it answers, within a bounded time,
// says which rate reached it, and reads right. A rate the user forced is
// not stepped; a chip that is not there is given up on just as soon.
TEST_P(SlowOscillatorTest, ChipOn128kHzIsReachedBySteppingTheClockDown)
{
    const auto [pPart, bySelect] = GetParam();
    const PartInfo& part = *pPart;
    ClockBench bench(part);
    const std::vector<BYTE> bytes = bench.WriteSample();
    bench.SetLowFuse(static_cast<BYTE>(part.clock.byMask | Ckdiv8Mask(part)),
                     static_cast<BYTE>(bySelect | Ckdiv8Mask(part)));
    bench.m_device.SetClockPercent(95);
    const std::uint32_t nFirstHz = bench.m_link.SckHz();
    {
        CChipSession session(bench.m_link, bench.m_sink);
        session.SetClockChoice(false, 0, false);
        EXPECT_EQ(session.Start(), CChipSession::Outcome::NotResponding);
        EXPECT_EQ(bench.m_link.SckHz(), nFirstHz);
    }
    constexpr std::uint64_t kBoundUs = 5000000;
    const std::uint64_t nStart = bench.m_machine.Microseconds();
    CChipSession session(bench.m_link, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_LT(bench.m_machine.Microseconds() - nStart, kBoundUs);
    EXPECT_EQ(session.Part().signature, part.signature);
    EXPECT_EQ(session.Clock().nFirstHz, nFirstHz);
    EXPECT_GT(session.Clock().nReachedHz, 0u);
    EXPECT_LT(session.Clock().nReachedHz, nFirstHz / 4);
    EXPECT_EQ(session.Clock().nChipHz, 128000u);
    std::vector<BYTE> read;
    ASSERT_TRUE(CChipOperations(session, bench.m_sink).ReadFlash(read, static_cast<UINT>(bytes.size())));
    EXPECT_EQ(read, bytes);
    session.End();

    bench.m_device.SetPowered(false);
    bench.m_link.SetSckLimit(nFirstHz);
    const std::uint64_t nAbsent = bench.m_machine.Microseconds();
    EXPECT_EQ(CChipSession(bench.m_link, bench.m_sink).Start(), CChipSession::Outcome::NotResponding);
    EXPECT_LT(bench.m_machine.Microseconds() - nAbsent, kBoundUs);
}

INSTANTIATE_TEST_SUITE_P(Parts, SlowOscillatorTest, testing::ValuesIn(PartsWith128kHz()),
                         [](const auto& info) { return std::string(info.param.first->pszName); });

}  // namespace
