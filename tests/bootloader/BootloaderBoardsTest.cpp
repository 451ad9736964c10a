// Every simulated Arduino board through its bootloader, over what the
// bootloaders' facts leave open: Auto of its part's avr-gcc build reads
// back the same bytes, with the bootloader, the fuses and the lock bits as
// the maker left them; whole sketch spaces (the Uno's 32,256 bytes, the
// Mega's 248 KB across its banks) are written and read back; an image that
// reaches into the bootloader's section is refused before anything is
// written.
#include "BootloaderBench.h"
#include "LimitTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

using testing::HasSubstr;

namespace {

constexpr const char* kUno = "/dev/ttyACM2";
constexpr const char* kNano = "/dev/ttyUSB0";
constexpr const char* kProMini = "/dev/ttyUSB1";
constexpr const char* kMega = "/dev/ttyACM3";

std::string NameOfBoard(const char* pszPort) { return simulator::ArduinoBoardAt(pszPort).pszFolder; }

// A random image of nBytes from 0, no byte erased.
CMemoryImage RandomImage(UINT nBytes, unsigned nSeed)
{
    std::mt19937 random(nSeed);
    CMemoryImage image;
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(random() % 0xFF));
    return image;
}

class BootloaderBoardsTest : public testing::TestWithParam<const char*> {};

TEST_P(BootloaderBoardsTest, AutoOfTheBuildReadsBackWithTheBootloaderKept)
{
    CBootloaderBench bench(GetParam());
    const std::vector<BYTE> build = bench.Build();
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_TRUE(RunAuto(session, operations, ImageOfBytes(build)))
            << testing::PrintToString(bench.m_sink.m_statusTexts) << operations.LastFailure().strText;
        EXPECT_EQ(&session.Part(), FindPartByName(bench.m_facts.pszPart));
        std::vector<BYTE> readBack;
        ASSERT_TRUE(operations.ReadFlash(readBack, static_cast<UINT>(build.size())));
        EXPECT_EQ(readBack, build);
        EXPECT_THAT(bench.m_sink.m_statusTexts, testing::Contains(kNoEraseStatus));
        EXPECT_THAT(bench.m_sink.m_statusTexts, testing::Not(testing::Contains("Erase Ok")));
    }
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith(build));
    EXPECT_EQ(bench.m_device.Fuses(), bench.m_facts.fuses);
    EXPECT_EQ(bench.m_device.LockBits(), bench.m_facts.byLock);
    // Leaving starts the new sketch, at once or once the bootloader's own
    // wait is over.
    bench.m_machine.Sleep(2000);
    EXPECT_TRUE(bench.Board().SketchRuns());
}

// Auto over a chip that held an older, longer sketch: what the image does
// not name but was not blank is written erased, as an erase would leave it.
TEST_P(BootloaderBoardsTest, AutoLeavesNothingOfAnOlderSketch)
{
    CBootloaderBench bench(GetParam());
    const UINT nOld = 3 * 1024;
    const CMemoryImage older = RandomImage(nOld, 3);
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_TRUE(operations.ProgramFlash(older));
    }
    const std::vector<BYTE> build = bench.Build();
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_TRUE(RunAuto(session, operations, ImageOfBytes(build))) << operations.LastFailure().strText;
    }
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith(build));
}

// The whole space a sketch may use, written and read back: on the Mega
// across its 64 K-word banks, into the pages its erase pointer never
// erases (blank here), up to the last byte below the bootloader.
TEST_P(BootloaderBoardsTest, TheWholeSketchSpaceIsWrittenAndReadBack)
{
    CBootloaderBench bench(GetParam());
    // Each bootloader's code begins its section.
    const UINT nSketchBytes = bench.m_facts.nCodeAt;
    const CMemoryImage image = RandomImage(nSketchBytes, 11);
    std::vector<BYTE> readBack;
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        ASSERT_TRUE(operations.ProgramFlash(image) && operations.VerifyFlash(image))
            << operations.LastFailure().strText;
        ASSERT_TRUE(operations.ReadFlash(readBack, session.Part().FlashBytes()));
    }
    EXPECT_EQ(readBack, bench.FlashWith(image.bytes)) << "the bootloader reads its own section too";
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith(image.bytes));
}

// One byte into the bootloader's section: refused before anything is
// sent, naming the last byte a sketch may use; the chip is as it was.
TEST_P(BootloaderBoardsTest, AnImageReachingIntoTheBootloaderIsRefusedUntouched)
{
    CBootloaderBench bench(GetParam());
    const std::vector<BYTE> before = bench.m_device.Flash();
    const UINT nBootStart = bench.m_facts.nCodeAt;
    CMemoryImage image = RandomImage(64, 5);
    image.Set(nBootStart, 0x00);
    std::unique_ptr<CConnection> pConnection = bench.Open();
    CChipSession session(pConnection->Programmer(), bench.m_sink);
    CChipOperations operations(session, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    const std::uint64_t nBytesIn = bench.Board().BytesIn();
    EXPECT_FALSE(operations.ProgramFlash(image));
    EXPECT_EQ(operations.LastFailure().failure, Failure::OutOfReach);
    EXPECT_EQ(operations.LastFailure().nAddress, nBootStart);
    char szLast[32];
    std::snprintf(szLast, sizeof szLast, "up to 0x%04X (%u bytes)", nBootStart - 1, nBootStart);
    EXPECT_THAT(operations.LastFailure().strText, HasSubstr(szLast));
    EXPECT_EQ(bench.Board().BytesIn(), nBytesIn) << "nothing was sent";
    session.End();
    EXPECT_EQ(bench.m_device.Flash(), before);
}

INSTANTIATE_TEST_SUITE_P(Boards, BootloaderBoardsTest, testing::Values(kUno, kNano, kProMini, kMega),
                         [](const testing::TestParamInfo<const char*>& info) { return NameOfBoard(info.param); });

// What the STK500 version 1 bootloaders' facts leave open: where the
// address is after a page command (the host sends Load Address before
// each), how many bytes the UART holds during the LED flash, how long a
// page takes, how long ATmegaBOOT waits for a byte.
struct Stk500v1Latitude {
    const char* pszPort;
    simulator::Stk500v1BootloaderCode::AddressAfterPage after;
    std::size_t nHolds;
    std::uint32_t nPageUs;
    std::uint64_t nByteWaitUs;
};

class Stk500v1LatitudeTest : public testing::TestWithParam<Stk500v1Latitude> {};

TEST_P(Stk500v1LatitudeTest, AutoOfTheBuildHoldsOverWhatTheFactsLeaveOpen)
{
    const Stk500v1Latitude& latitude = GetParam();
    CBootloaderBench bench(latitude.pszPort);
    bench.Stk500v1()->SetAddressAfterPage(latitude.after);
    bench.Stk500v1()->SetByteWaitUs(latitude.nByteWaitUs);
    bench.Board().SetUartHolds(latitude.nHolds);
    bench.Board().Chip().SetPageTimeUs(latitude.nPageUs);
    const std::vector<BYTE> build = bench.Build();
    {
        std::unique_ptr<CConnection> pConnection = bench.Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        CChipOperations operations(session, bench.m_sink);
        ASSERT_TRUE(RunAuto(session, operations, ImageOfBytes(build))) << operations.LastFailure().strText;
    }
    EXPECT_EQ(bench.m_device.Flash(), bench.FlashWith(build));
}

using After = simulator::Stk500v1BootloaderCode::AddressAfterPage;
INSTANTIATE_TEST_SUITE_P(Settings, Stk500v1LatitudeTest,
                         testing::Values(Stk500v1Latitude{kUno, After::Kept, 2, 3700, 1000000},
                                         Stk500v1Latitude{kUno, After::MovedOn, 3, 4500, 1000000},
                                         Stk500v1Latitude{kUno, After::Skewed, 2, 4500, 1000000},
                                         Stk500v1Latitude{kNano, After::Skewed, 3, 3700, 400000},
                                         Stk500v1Latitude{kNano, After::MovedOn, 2, 4500, 2000000},
                                         Stk500v1Latitude{kProMini, After::Skewed, 2, 4500, 400000}));

}  // namespace
