// The Mega 2560's bootloader through the core, where its facts make it
// unlike the others: its erase pointer (pages written from 0 up without
// gaps, a page below the pointer written again only after the pointer is
// set back), the pages from 0x3C000 up that it never erases, the 2011
// build's sequence numbers (counted either way the facts allow) and its
// monitor that three '!' start, and LOAD_ADDRESS across the banks.
#include "BootloaderBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>

using testing::HasSubstr;

namespace {

constexpr const char* kMega = "/dev/ttyACM3";
constexpr UINT kPage = 256;

using Build = simulator::MegaBootloaderCode::Build;
using SequenceCount = simulator::MegaBootloaderCode::SequenceCount;

// A page of one value, at the page's place in an image.
void SetPage(CMemoryImage& image, UINT nPage, BYTE byValue)
{
    for (UINT n = 0; n < kPage; ++n)
        image.Set(nPage * kPage + n, static_cast<BYTE>(byValue + n));
}

class MegaTest : public testing::Test {
protected:
    // Writes the image in one session; the operations' result.
    bool Write(const CMemoryImage& image, std::string* pstrError = nullptr)
    {
        std::unique_ptr<CConnection> pConnection = m_bench.Open();
        CChipSession session(pConnection->Programmer(), m_bench.m_sink);
        CChipOperations operations(session, m_bench.m_sink);
        if (session.Start() != CChipSession::Outcome::Ready)
            return false;
        try {
            return operations.ProgramFlash(image) && operations.VerifyFlash(image);
        } catch (const CProgrammerError& error) {
            if (pstrError != nullptr)
                *pstrError = error.what();
        }
        return false;
    }

    CBootloaderBench m_bench{kMega};
};

// Page 5 alone over a chip whose pages 0 to 7 held an older sketch: the
// pages before it are written erased, since the bootloader erases from
// its pointer at 0 up whatever is addressed; the pages after keep theirs.
TEST_F(MegaTest, AGapIsFilledWithErasedPagesFromZero)
{
    CMemoryImage older;
    for (UINT nPage = 0; nPage < 8; ++nPage)
        SetPage(older, nPage, static_cast<BYTE>(0x10 * nPage));
    ASSERT_TRUE(Write(older));
    CMemoryImage image;
    SetPage(image, 5, 0x77);
    ASSERT_TRUE(Write(image)) << m_bench.m_sink.m_statusTexts.back();
    const std::vector<BYTE>& flash = m_bench.m_device.Flash();
    EXPECT_TRUE(
        std::all_of(flash.begin(), flash.begin() + 5 * std::ptrdiff_t{kPage}, [](BYTE by) { return by == 0xFF; }));
    EXPECT_TRUE(std::equal(image.bytes.begin() + 5 * std::ptrdiff_t{kPage}, image.bytes.end(),
                           flash.begin() + 5 * std::ptrdiff_t{kPage}));
    EXPECT_TRUE(std::equal(older.bytes.begin() + 6 * std::ptrdiff_t{kPage}, older.bytes.end(),
                           flash.begin() + 6 * std::ptrdiff_t{kPage}))
        << "a page not written keeps what it held";
}

// Two writes in one session: the second starts below the erase pointer,
// which is set back with CHIP_ERASE_ISP and the pages before written back
// as they are.
TEST_F(MegaTest, ASecondWriteBelowThePointerKeepsThePagesBefore)
{
    std::unique_ptr<CConnection> pConnection = m_bench.Open();
    CChipSession session(pConnection->Programmer(), m_bench.m_sink);
    CChipOperations operations(session, m_bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    CMemoryImage first;
    for (UINT nPage = 0; nPage < 6; ++nPage)
        SetPage(first, nPage, static_cast<BYTE>(0x20 + nPage));
    ASSERT_TRUE(operations.ProgramFlash(first));
    CMemoryImage second = first;
    SetPage(second, 3, 0xA0);
    ASSERT_TRUE(operations.ProgramFlash(second) && operations.VerifyFlash(second));
    session.End();
    EXPECT_TRUE(std::equal(second.bytes.begin(), second.bytes.end(), m_bench.m_device.Flash().begin()));
}

// From 0x3C000 up the bootloader's pointer never erases: a page there
// holding old data the image cannot be written over is refused in words.
TEST_F(MegaTest, ThePagesItNeverErasesAreWrittenOnlyOverWhatTakesThem)
{
    CMemoryImage image;
    SetPage(image, 0x3C000 / kPage, 0x00);
    ASSERT_TRUE(Write(image)) << "over blank flash the bytes take";
    CMemoryImage again;
    SetPage(again, 0x3C000 / kPage, 0x5A);
    std::string strError;
    EXPECT_FALSE(Write(again, &strError));
    EXPECT_THAT(strError, HasSubstr("never erases (0x3C000 to 0x3DFFF)"));
    EXPECT_THAT(strError, HasSubstr("ISP programmer"));
    EXPECT_EQ(m_bench.m_device.Flash()[0x3C000 + 1], 0x01) << "the page kept what it had";
}

// Across the 64 K-word bank: pages on both sides of 0x20000 land where
// they are addressed (LOAD_ADDRESS carries the bank).
TEST_F(MegaTest, PagesOnBothSidesOfTheBankLandWhereTheyBelong)
{
    CMemoryImage image;
    for (UINT nPage = 0x20000 / kPage - 2; nPage < 0x20000 / kPage + 2; ++nPage)
        SetPage(image, nPage, static_cast<BYTE>(nPage));
    ASSERT_TRUE(Write(image));
    const std::vector<BYTE>& flash = m_bench.m_device.Flash();
    EXPECT_TRUE(std::equal(image.bytes.begin() + 0x1FE00, image.bytes.end(), flash.begin() + 0x1FE00));
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0x1FE00, [](BYTE by) { return by == 0xFF; }));
}

// The 2011 build takes number 1 or its own count, whichever way it counts;
// Quorix's number 1 is taken by both.
class OldBuildTest : public testing::TestWithParam<SequenceCount> {};

TEST_P(OldBuildTest, AutoOfTheBuildWritesThroughTheOldBuild)
{
    CBootloaderBench bench(kMega);
    bench.Mega()->SetBuild(Build::Production2011);
    bench.Mega()->SetSequenceCount(GetParam());
    const std::vector<BYTE> build = bench.Build();
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        EXPECT_THAT(pConnection->Identity(), HasSubstr("Mega 2560 (2011 build)"));
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_TRUE(RunAuto(session, operations, ImageOfBytes(build))) << operations.LastFailure().strText;
    }
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith(build));
    EXPECT_EQ(bench.Mega()->MessagesDropped(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, OldBuildTest,
                         testing::Values(SequenceCount::AnswersGiven, SequenceCount::PastLastTaken));

// Three '!' in a page's data start the 2011 build's monitor: refused
// before the page goes, the board still answering; the 2013 build takes
// them as data.
TEST(OldBuildBangsTest, ThreeBangsAreRefusedForTheOldBuildAndWrittenByTheNew)
{
    CMemoryImage image;
    SetPage(image, 0, 0x00);
    image.Set(0x40, '!');
    image.Set(0x41, '!');
    image.Set(0x42, '!');
    for (const Build build : {Build::Production2011, Build::Revised2013}) {
        CBootloaderBench bench(kMega);
        bench.Mega()->SetBuild(build);
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        if (build == Build::Revised2013) {
            EXPECT_TRUE(operations.ProgramFlash(image) && operations.VerifyFlash(image));
            continue;
        }
        try {
            operations.ProgramFlash(image);
            ADD_FAILURE() << "three '!' went to the 2011 build";
        } catch (const CProgrammerError& error) {
            EXPECT_THAT(error.what(), HasSubstr("the image at 0x00040 holds three '!' (21 21 21)"));
        }
        EXPECT_FALSE(bench.Mega()->InMonitor());
        EXPECT_TRUE(session.StillAnswering());
    }
}

}  // namespace
