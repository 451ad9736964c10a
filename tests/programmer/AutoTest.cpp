// Auto in one read of the image's pages: the verify after the erase proves
// the erase of every page the program writes, so the blank check reads only
// the pages it skips; every byte is read once. A chip whose erase leaves a
// byte is told where: as not erased in a page written, as not blank in one
// skipped; a chip that stops answering is told so; none of them ends "Ok".
#include "ChipOperations.h"
#include "ChipSession.h"
#include "PartBench.h"

#include <gmock/gmock.h>

using simulator::Instruction;

namespace {

struct AutoCase {
    const char* pszPart;
    ProgrammerKind programmer;
};

std::string NameOf(const testing::TestParamInfo<AutoCase>& info)
{
    return std::string(info.param.pszPart) + "_" + ProgrammerKindName(info.param.programmer);
}

class AutoTest : public testing::TestWithParam<AutoCase> {
protected:
    AutoTest() : m_part(*FindPartByName(GetParam().pszPart)), m_bench(m_part, GetParam().programmer) {}

    // Data in the first three units and the fifth; the fourth named but
    // erased, so the program skips it.
    CMemoryImage Image() const
    {
        CMemoryImage image;
        const UINT nUnit = Unit();
        for (UINT n = 0; n < 5 * nUnit; ++n)
            image.Set(n, n / nUnit == 3 ? BYTE{0xFF} : static_cast<BYTE>(0x5A ^ n));
        return image;
    }

    UINT Unit() const { return m_part.WritesPages() ? 2 * m_part.nFlashPageWords : 2; }

    // Runs Auto in one session; the failure it ended with.
    CFailureInfo RunAuto(const CMemoryImage& image, bool& bOk)
    {
        CChipSession session(m_bench.Programmer(), m_bench.m_sink);
        EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
        CChipOperations operations(session, m_bench.m_sink);
        bOk = operations.Auto(image);
        return operations.LastFailure();
    }

    // The chip holds data left from before: zeros at these addresses.
    void Leave(std::initializer_list<UINT> addresses)
    {
        CMemoryImage old;
        for (UINT nAddress : addresses)
            old.Set(nAddress, 0x00);
        CChipSession session(m_bench.Programmer(), m_bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_TRUE(CChipOperations(session, m_bench.m_sink).ProgramFlash(old));
    }

    void EraseLeaves(UINT nAddress)
    {
        simulator::Faults faults;
        faults.bEraseLeavesBytes = true;
        faults.memory = simulator::Memory::Flash;
        faults.nAddress = static_cast<int>(nAddress);
        m_bench.m_device.SetFaults(faults);
    }

    // No step after the one that failed, and never the verify's "Ok".
    void ExpectNoOk() const
    {
        EXPECT_FALSE(m_bench.m_sink.m_strStatus.ends_with("Ok")) << m_bench.m_sink.m_strStatus;
        for (const std::string& strText : m_bench.m_sink.m_statusTexts)
            EXPECT_NE(strText, "Verfify Ok");
    }

    const PartInfo& m_part;
    PartBench m_bench;
};

TEST_P(AutoTest, AGoodChipIsWrittenAndEveryByteOfItsPagesReadOnce)
{
    const CMemoryImage image = Image();
    bool bOk = false;
    RunAuto(image, bOk);
    ASSERT_TRUE(bOk) << testing::PrintToString(m_bench.m_sink.m_messages);
    EXPECT_EQ(m_bench.m_sink.m_strStatus, "Verfify Ok");
    for (UINT n = 0; n < image.Size(); ++n)
        ASSERT_EQ(m_bench.m_device.Flash()[n], image.bytes[n]) << n;
    // Where a write is waited for by reading the location, those reads
    // come on top; with RDY/BSY there are none.
    if (GetParam().programmer == ProgrammerKind::Cable && m_part.bPollsReady) {
        EXPECT_EQ(m_bench.m_device.SeenCount(Instruction::ReadFlash), static_cast<int>(5 * Unit()))
            << "the skipped unit by the blank check, the others by the verify, each byte once";
    }
}

TEST_P(AutoTest, AnEraseThatLeavesAByteInAPageWrittenIsToldAsNotErasedThere)
{
    const UINT nAddress = Unit() + 1;
    Leave({nAddress});
    EraseLeaves(nAddress);
    bool bOk = true;
    const CFailureInfo failure = RunAuto(Image(), bOk);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(failure.failure, Failure::NotErased);
    EXPECT_EQ(failure.nAddress, nAddress);
    EXPECT_EQ(failure.byRead, 0x00);
    ExpectNoOk();
}

TEST_P(AutoTest, AnEraseThatLeavesAByteInAPageSkippedIsToldAsNotBlankThere)
{
    const UINT nAddress = 3 * Unit();
    Leave({nAddress});
    EraseLeaves(nAddress);
    const auto Writes = [this] {
        return m_bench.m_device.SeenCount(Instruction::WriteFlashPage) +
               m_bench.m_device.SeenCount(Instruction::WriteFlash);
    };
    const int nWritesBefore = Writes();
    bool bOk = true;
    const CFailureInfo failure = RunAuto(Image(), bOk);
    EXPECT_FALSE(bOk);
    EXPECT_EQ(failure.failure, Failure::NotBlank);
    EXPECT_EQ(failure.nAddress, nAddress);
    EXPECT_EQ(Writes(), nWritesBefore) << "nothing is written after a failed blank check";
    ExpectNoOk();
}

TEST_P(AutoTest, AChipThatStopsAnsweringIsToldSo)
{
    simulator::Faults faults;
    faults.nFramesBeforeMisoLost = 40;
    m_bench.m_device.SetFaults(faults);
    bool bOk = true;
    const CFailureInfo failure = RunAuto(Image(), bOk);
    EXPECT_FALSE(bOk);
    EXPECT_THAT(failure.failure, testing::AnyOf(Failure::StoppedAnswering, Failure::Busy));
    ExpectNoOk();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, AutoTest,
    testing::Values(AutoCase{"ATtiny2313", ProgrammerKind::Cable}, AutoCase{"ATmega328P", ProgrammerKind::Cable},
                    AutoCase{"AT90S2313", ProgrammerKind::Cable}, AutoCase{"ATmega8A", ProgrammerKind::Cable},
                    AutoCase{"ATtiny2313", ProgrammerKind::Usbasp}, AutoCase{"ATmega2560", ProgrammerKind::Usbasp}),
    NameOf);

}  // namespace
