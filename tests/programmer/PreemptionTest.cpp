// A busy PC: the thread driving the port is stopped for 120 ms now and
// then, between two port accesses, while the clock runs on (the simulated
// machine's stalls). A good chip must still be written right, by the
// terminal tool's session and by the window, whatever part it is and
// wherever a stall falls: in a busy poll, between a busy answer and the
// clock, in the middle of a frame.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "PartBench.h"
#include "PartFixtures.h"

namespace {

// Prime, so that the stalls wander over every position within a frame.
constexpr std::uint64_t kAccessesPerStall = 997;
constexpr DWORD kStallMs = 120;

std::vector<const PartInfo*> AllParts()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts())
        parts.push_back(&part);
    return parts;
}

std::string NameOfPart(const testing::TestParamInfo<const PartInfo*>& info) { return info.param->pszName; }

std::string FailureText(const CFailureInfo& failure)
{
    char szText[80];
    std::snprintf(szText, sizeof szText, "failure %d at 0x%04X: read 0x%02X, expected 0x%02X",
                  static_cast<int>(failure.failure), failure.nAddress, failure.byRead, failure.byExpected);
    return szText;
}

class PreemptionTest : public testing::TestWithParam<const PartInfo*> {
protected:
    PreemptionTest() : m_bench(*GetParam()) { m_bench.m_machine.StallEvery(kAccessesPerStall, kStallMs); }

    PartBench m_bench;
};

TEST_P(PreemptionTest, TerminalSessionWritesFlashAndEepromRight)
{
    const PartInfo& part = *GetParam();
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    const CMemoryImage flash = ImageOfBytes(bytes);
    CMemoryImage eeprom;
    for (UINT n = 0; n < std::min<UINT>(part.nEepromBytes, 24); ++n)
        eeprom.Set(n, static_cast<BYTE>(0x82 + 5 * n));
    // The session paces every phase; a stall only lengthens one.
    m_bench.m_device.SetEnforceSckTiming(true);
    CChipSession session(m_bench.Programmer(), m_bench.m_sink);
    CChipOperations operations(session, m_bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);

    EXPECT_TRUE(operations.Erase() && operations.Blank(&flash) && operations.ProgramFlash(flash) &&
                operations.VerifyFlash(flash))
        << FailureText(operations.LastFailure());
    EXPECT_TRUE(operations.WriteEeprom(eeprom)) << FailureText(operations.LastFailure());

    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m_bench.m_device.Flash().begin()));
    EXPECT_TRUE(std::equal(eeprom.bytes.begin(), eeprom.bytes.end(), m_bench.m_device.Eeprom().begin()));
    // Enough of them to have met every kind of wait more than once.
    EXPECT_GT(m_bench.m_machine.StallCount(), 20u);
}

// The design's part keeps its own fixed schedule there; every other part
// runs the session's.
TEST_P(PreemptionTest, WindowAutoWritesItsBuildRight)
{
    std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(*GetParam()));
    CDeviceProgrammer programmer(m_bench.m_link, m_bench.m_sink);

    EXPECT_EQ(programmer.Auto(bytes.data(), static_cast<UINT>(bytes.size() - 1)), 1)
        << testing::PrintToString(m_bench.m_sink.m_messages);

    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), m_bench.m_device.Flash().begin()));
    EXPECT_EQ(m_bench.m_sink.m_strStatus, "Verfify Ok");
    EXPECT_GT(m_bench.m_machine.StallCount(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Parts, PreemptionTest, testing::ValuesIn(AllParts()), NameOfPart);

}  // namespace
