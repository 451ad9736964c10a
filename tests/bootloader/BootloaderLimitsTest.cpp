// What a bootloader cannot do, refused in words before anything is sent
// and the chip left as it was: a chip erase, fuse and lock bit writes, and
// the EEPROM where its bootloader cannot reach it (optiboot 4.4 would write
// an EEPROM page into flash; the Mega's 2011 build writes nothing). Where
// it can, the EEPROM lands byte for byte, and the fuses and lock bits are
// read only where the bootloader answers them truly (the Mega's), never
// made up from answers that are not the chip's (the session's clock choice
// reads none).
#include "BootloaderBench.h"
#include "LimitTexts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

constexpr const char* kUno = "/dev/ttyACM2";
constexpr const char* kNano = "/dev/ttyUSB0";
constexpr const char* kProMini = "/dev/ttyUSB1";
constexpr const char* kMega = "/dev/ttyACM3";

// The bench with one session through its bootloader open.
class BootloaderSession {
public:
    explicit BootloaderSession(const char* pszPort)
        : m_bench(pszPort),
          m_pConnection(m_bench.Open()),
          m_session(m_pConnection->Programmer(), m_bench.m_sink),
          m_operations(m_session, m_bench.m_sink)
    {
        EXPECT_EQ(m_session.Start(), CChipSession::Outcome::Ready);
    }

    // Bytes the board has heard: a refusal sends none.
    std::uint64_t Heard() const { return m_bench.m_pBoard->BytesIn(); }

    CBootloaderBench m_bench;
    std::unique_ptr<CConnection> m_pConnection;
    CChipSession m_session;
    CChipOperations m_operations;
};

// An EEPROM image of every byte, each different from its neighbours and
// from erased.
CMemoryImage EepromImage(UINT nBytes)
{
    CMemoryImage image;
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(0x31 + 5 * n));
    return image;
}

struct Refusal {
    const char* pszName;
    bool (*pfnTry)(CChipOperations&);
    const char* pszSaid;
};

const Refusal kRefusals[] = {
    {"Erase", [](CChipOperations& operations) { return operations.Erase(); }, "cannot erase the chip"},
    {"LockBits", [](CChipOperations& operations) { return operations.WriteLockBits(1); },
     "cannot program the lock bits"},
    {"LockByte", [](CChipOperations& operations) { return operations.WriteLockByte(0x0F); },
     "cannot program the lock bits"},
    {"Fuse", [](CChipOperations& operations) { return operations.WriteFuse(FuseByte::Low, 0xE2); },
     "cannot write the fuses"},
};

class RefusalTest : public testing::TestWithParam<std::tuple<const char*, Refusal>> {};

TEST_P(RefusalTest, IsToldWithTheWayRoundAndNothingIsSent)
{
    const auto& [pszPort, refusal] = GetParam();
    BootloaderSession open(pszPort);
    const std::vector<BYTE> flash = open.m_bench.m_device.Flash();
    const std::uint64_t nHeard = open.Heard();
    EXPECT_FALSE(refusal.pfnTry(open.m_operations));
    const CFailureInfo& failure = open.m_operations.LastFailure();
    EXPECT_EQ(failure.failure, Failure::Cannot);
    EXPECT_THAT(failure.strText, HasSubstr(refusal.pszSaid));
    EXPECT_THAT(failure.strText, HasSubstr(std::string("bootloader on ") + pszPort));
    EXPECT_THAT(failure.strText, HasSubstr("ISP programmer on the board's ICSP header"));
    EXPECT_EQ(open.Heard(), nHeard);
    open.m_session.End();
    EXPECT_EQ(open.m_bench.m_device.Flash(), flash);
    EXPECT_EQ(open.m_bench.m_device.Fuses(), open.m_bench.m_facts.fuses);
    EXPECT_EQ(open.m_bench.m_device.LockBits(), open.m_bench.m_facts.byLock);
}

INSTANTIATE_TEST_SUITE_P(Boards, RefusalTest,
                         testing::Combine(testing::Values(kUno, kMega), testing::ValuesIn(kRefusals)),
                         [](const testing::TestParamInfo<std::tuple<const char*, Refusal>>& info) {
                             return simulator::ArduinoBoardAt(std::get<0>(info.param)).pszFolder +
                                    std::string(std::get<1>(info.param).pszName);
                         });

class EepromReachedTest : public testing::TestWithParam<const char*> {};

TEST_P(EepromReachedTest, WriteThenReadIsExactByteForByte)
{
    BootloaderSession open(GetParam());
    const UINT nBytes = open.m_session.Part().nEepromBytes;
    const CMemoryImage image = EepromImage(nBytes);
    ASSERT_TRUE(open.m_operations.WriteEeprom(image)) << open.m_operations.LastFailure().strText;
    std::vector<BYTE> readBack;
    ASSERT_TRUE(open.m_operations.ReadEeprom(readBack, nBytes));
    EXPECT_EQ(readBack, image.bytes);
    EXPECT_EQ(open.m_bench.m_device.Eeprom(), image.bytes) << "each byte where it belongs";
    EXPECT_EQ(open.m_bench.m_device.Flash(), open.m_bench.FlashWith({}));
}

INSTANTIATE_TEST_SUITE_P(Boards, EepromReachedTest, testing::Values(kNano, kProMini, kMega),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(simulator::ArduinoBoardAt(info.param).pszFolder);
                         });

// optiboot 4.4 would write the page into the flash at twice its address:
// refused, so the sketch's reset vector stays.
TEST(EepromOutOfReachTest, OptibootRefusesAndTheSketchStays)
{
    BootloaderSession open(kUno);
    const std::vector<BYTE> build = open.m_bench.Build();
    ASSERT_TRUE(open.m_operations.ProgramFlash(ImageOfBytes(build)));
    const std::uint64_t nHeard = open.Heard();
    EXPECT_FALSE(open.m_operations.WriteEeprom(EepromImage(16)));
    EXPECT_EQ(open.m_operations.LastFailure().failure, Failure::Cannot);
    EXPECT_THAT(open.m_operations.LastFailure().strText, HasSubstr("destroy the flash page at twice its address"));
    std::vector<BYTE> bytes;
    EXPECT_FALSE(open.m_operations.ReadEeprom(bytes, 16));
    EXPECT_THAT(open.m_operations.LastFailure().strText, HasSubstr("its EEPROM reads return flash"));
    EXPECT_EQ(open.Heard(), nHeard);
    open.m_session.End();
    EXPECT_EQ(open.m_bench.m_device.Flash(), open.m_bench.FlashWith(build));
    EXPECT_TRUE(std::ranges::all_of(open.m_bench.m_device.Eeprom(), [](BYTE by) { return by == 0xFF; }));
}

TEST(EepromOutOfReachTest, TheMegasOldBuildRefusesWritesAndStillReads)
{
    CBootloaderBench bench(kMega);
    bench.Mega()->SetBuild(simulator::MegaBootloaderCode::Build::Production2011);
    std::unique_ptr<CConnection> pConnection = bench.Open();
    CChipSession session(pConnection->Programmer(), bench.m_sink);
    CChipOperations operations(session, bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    EXPECT_FALSE(operations.WriteEeprom(EepromImage(8)));
    EXPECT_THAT(operations.LastFailure().strText, HasSubstr("2011 build answers an EEPROM write as done"));
    std::vector<BYTE> bytes;
    EXPECT_TRUE(operations.ReadEeprom(bytes, 64));
    EXPECT_EQ(bytes, std::vector<BYTE>(64, 0xFF));
}

// The fuses and lock bits the Mega's bootloader reads are the chip's own;
// the others' would be made up, so the session's clock choice asks none.
TEST(FuseReadsTest, TheMegaReadsTheChipsOwnAndTheOthersAskNone)
{
    {
        BootloaderSession open(kMega);
        ASSERT_TRUE(Can(open.m_session.Limits(), Ability::FuseReads));
        EXPECT_EQ(open.m_operations.ReadFuse(FuseByte::Low), 0xFF);
        EXPECT_EQ(open.m_operations.ReadFuse(FuseByte::High), 0xD8);
        EXPECT_EQ(open.m_operations.ReadFuse(FuseByte::Extended), 0xFD);
        EXPECT_EQ(open.m_operations.ReadLockBits(), 0xCF);
    }
    for (const char* pszPort : {kUno, kNano}) {
        BootloaderSession open(pszPort);
        EXPECT_FALSE(Can(open.m_session.Limits(), Ability::FuseReads));
        EXPECT_EQ(open.m_session.Clock().nChipHz, 0U) << "no clock from fuses it cannot read";
        EXPECT_FALSE(open.m_session.Clock().bFromFuses);
        // Asked anyway, it refuses rather than answer 0.
        EXPECT_THROW(open.m_operations.ReadFuse(FuseByte::High), CProgrammerError);
    }
}

// The signature is the bootloader's own answer, and said to be.
TEST(SignatureTest, IsTheBootloadersAnswerAndSaidSo)
{
    for (const char* pszPort : {kUno, kMega}) {
        BootloaderSession open(pszPort);
        EXPECT_EQ(open.m_session.ReadSignature(), open.m_bench.m_facts.signature);
        EXPECT_THAT(open.m_session.Limits().strSignatureFrom, HasSubstr("its own table"));
        EXPECT_TRUE(open.m_session.StillAnswering());
    }
}

}  // namespace
