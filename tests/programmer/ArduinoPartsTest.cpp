// Every row of the parts table through an Arduino with the ISP sketch on a
// pseudo-terminal (the host's own serial code on one end, the simulated
// board and chip on the other) on a virtual clock: the part's avr-gcc build
// written by Auto reads back the same, EEPROM lands byte for byte where it
// belongs (the sketch's word addresses), fuses and lock bits take, and an
// unknown chip is left alone.
#include "ArduinoIspBoard.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "LatitudeCase.h"
#include "PartFixtures.h"
#include "ProgrammerChoice.h"
#include "arduino/ArduinoIsp.h"

#include <memory>

using simulator::LockState;

namespace {

constexpr const char* kPort = "/dev/ttyACM0";

class ArduinoBench {
public:
    explicit ArduinoBench(const PartInfo& part)
        : m_device([this] { return m_machine.Microseconds(); }, ChipOf(part)), m_board(m_device)
    {
        m_device.SetLatitude(m_latitude.Latitude());
        m_machine.SerialBus().Add(kPort, platform::SimulatedSerialPorts::State::Available, &m_board);
    }

    static std::unique_ptr<CConnection> Open()
    {
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Arduino;
        choice.strPort = kPort;
        return OpenProgrammer(choice);
    }

    CCaseLatitude m_latitude;
    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    simulator::ArduinoIspBoard m_board;
    CRecordingSink m_sink;
};

class ArduinoPartsTest : public testing::TestWithParam<const PartInfo*> {};

std::string NameOfPart(const testing::TestParamInfo<const PartInfo*>& info) { return info.param->pszName; }

std::vector<const PartInfo*> AllParts()
{
    std::vector<const PartInfo*> parts;
    for (const PartInfo& part : Parts())
        parts.push_back(&part);
    return parts;
}

TEST_P(ArduinoPartsTest, AutoReadEepromFusesAndLocksOfTheBuild)
{
    const PartInfo& part = *GetParam();
    ArduinoBench bench(part);
    const std::vector<BYTE> bytes = FixtureBytes(FixtureFileOf(part));
    {
        std::unique_ptr<CConnection> pConnection = ArduinoBench::Open();
        CChipSession session(pConnection->Programmer(), bench.m_sink);
        ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_EQ(&session.Part(), FindPartBySignature(part.signature));
        CChipOperations operations(session, bench.m_sink);
        const CMemoryImage image = ImageOfBytes(bytes);
        ASSERT_TRUE(operations.Erase() && operations.Blank(&image) && operations.ProgramFlash(image) &&
                    operations.VerifyFlash(image))
            << testing::PrintToString(bench.m_sink.m_messages);
        std::vector<BYTE> readBack;
        ASSERT_TRUE(operations.ReadFlash(readBack, static_cast<UINT>(bytes.size())));
        EXPECT_EQ(readBack, bytes);

        // Every EEPROM byte different from its neighbours and from erased.
        CMemoryImage eeprom;
        for (UINT n = 0; n < part.nEepromBytes; ++n)
            eeprom.Set(n, static_cast<BYTE>(0x31 + 5 * n));
        ASSERT_TRUE(operations.WriteEeprom(eeprom));
        std::vector<BYTE> eepromBack;
        ASSERT_TRUE(operations.ReadEeprom(eepromBack, part.nEepromBytes));
        EXPECT_EQ(eepromBack, eeprom.bytes);
        EXPECT_EQ(bench.m_device.Eeprom(), eeprom.bytes);

        if (part.HasFuses() && part.spien.byte != FuseByte::Low) {
            EXPECT_EQ(operations.ReadFuse(FuseByte::Low), part.Fuse(FuseByte::Low).byFactory);
            const BYTE byLow = static_cast<BYTE>(part.Fuse(FuseByte::Low).byFactory | 0x80);
            EXPECT_TRUE(operations.WriteFuse(FuseByte::Low, byLow));
            EXPECT_EQ(bench.m_device.Fuses()[0], byLow);
        }
        ASSERT_TRUE(operations.WriteLockBits(1));
        EXPECT_EQ(bench.m_device.Lock(), LockState::ProgrammingDisabled);
    }
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), bench.m_device.Flash().begin()));
    EXPECT_FALSE(bench.m_board.InProgrammingMode()) << "programming mode is left at the end";
}

INSTANTIATE_TEST_SUITE_P(Parts, ArduinoPartsTest, testing::ValuesIn(AllParts()), NameOfPart);

TEST(ArduinoTest, UnknownSignatureWritesNothing)
{
    ArduinoBench bench(*FindPartByName("ATtiny2313"));
    bench.m_device.SetSignature({0x1E, 0x99, 0x77});
    const std::vector<BYTE> before = bench.m_device.Flash();
    std::unique_ptr<CConnection> pConnection = ArduinoBench::Open();
    CChipSession session(pConnection->Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::UnknownPart);
    EXPECT_EQ(bench.m_device.Flash(), before);
    EXPECT_EQ(bench.m_device.SeenCount(simulator::Instruction::ChipErase), 0);
    EXPECT_FALSE(bench.m_board.InProgrammingMode());
}

// Opening resets the board; its bootloader's time is waited out on the
// machine's clock, so nothing sent is lost and the first Get Sync answers.
// Get Sync from the open on, every retry interval while the bootloader
// owns the line after the reset the open gives; a board that does not
// reset answers the first, with nothing waited. Then Get Sign On and the
// serial-programmer parameter (which tells the sketch from ATmegaBOOT,
// which signs on alike), once each.
TEST(ArduinoTest, OpeningSyncsAsSoonAsTheSketchAnswers)
{
    using simulator::ArduinoIspBoard;
    for (const bool bResets : {true, false}) {
        SCOPED_TRACE(bResets ? "resets on opening" : "auto-reset disabled");
        ArduinoBench bench(*FindPartByName("ATtiny2313"));
        bench.m_board.SetResetsOnOpen(bResets);
        const std::uint64_t nStart = bench.m_machine.Microseconds();
        std::unique_ptr<CConnection> pConnection = ArduinoBench::Open();
        const std::uint64_t nTookUs = bench.m_machine.Microseconds() - nStart;
        const std::uint64_t nBootUs = std::uint64_t{ArduinoIspBoard::kBootMs} * 1000;
        if (bResets) {
            EXPECT_EQ(bench.m_board.Resets(), 1);
            EXPECT_GE(nTookUs, nBootUs);
            EXPECT_LT(nTookUs, nBootUs + 2 * std::uint64_t{CArduinoIsp::kSyncRetryMs} * 1000)
                << "synced at the first try after the boot";
        } else {
            EXPECT_LT(nTookUs, std::uint64_t{15} * 1000) << "no wait on a board that answers at once";
            EXPECT_EQ(bench.m_board.BytesIn(), 7u)
                << "Get Sync, Get Sign On and Get Parameter, nothing else, nothing twice";
        }
    }
}

}  // namespace
