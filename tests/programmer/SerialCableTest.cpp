// The serial cables on a simulated serial port's modem lines: what a bit
// costs in line requests (each one a USB round trip on an adapter), a cable
// wired another way reaching nothing and writing nothing, and an adapter
// unplugged between two operations.
#include "PartBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using simulator::Instruction;
using testing::HasSubstr;

namespace {

const PartInfo& Tiny2313() { return *FindPartByName("ATtiny2313"); }

struct RequestCase {
    const char* pszCable;
    std::uint64_t nRequests;
};

class SerialRequestsTest : public testing::TestWithParam<RequestCase> {};

// Read Signature Byte 1 (30 00 01 00) after the same instruction: SCK up,
// MISO read, and SCK down with the next MOSI level, three requests a bit,
// but no read during the first byte, whose answer nobody uses. Where MOSI
// is TXD's break it needs a request of its own at each of the frame's four
// changes of level; where it shares DTR/RTS with SCK, none.
TEST_P(SerialRequestsTest, ABitCostsThreeRequestsAndMosiOnTheBreakOneMorePerChange)
{
    PartBench bench(Tiny2313(), BenchProgrammer(GetParam().pszCable));
    // A chip that echoes, so that the third byte's read shows.
    bench.m_device.SetLatitude({simulator::OpenBits::Echo, simulator::OpenBits::Echo, 1});
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    const BYTE abyOut[4] = {0x30, 0x00, 0x01, 0x00};
    BYTE abyIn[4] = {};
    bench.Programmer().Transmit(abyOut, abyIn);
    const std::uint64_t nBefore = bench.m_machine.SerialBus().LineRequests();
    bench.Programmer().Transmit(abyOut, abyIn);
    EXPECT_EQ(bench.m_machine.SerialBus().LineRequests() - nBefore, GetParam().nRequests);
    EXPECT_EQ(abyIn[3], Tiny2313().signature[1]);
    EXPECT_EQ(abyIn[2], 0x00) << "the echo of the second byte";
}

INSTANTIATE_TEST_SUITE_P(Cables, SerialRequestsTest,
                         testing::Values(RequestCase{"ponyser", 32 * 3 - 8}, RequestCase{"dasa", 32 * 3 - 8 + 4},
                                         RequestCase{"dasa3", 32 * 3 - 8 + 4}, RequestCase{"c2n232i", 32 * 3 - 8 + 4}),
                         [](const auto& info) { return std::string(info.param.pszCable); });

struct Memories {
    std::vector<BYTE> flash;
    std::vector<BYTE> eeprom;
    simulator::ChipMemory::Fuses fuses;
    simulator::LockState lock;
};

Memories MemoriesOf(const simulator::TargetDevice& device)
{
    return {device.Flash(), device.Eeprom(), device.Fuses(), device.Lock()};
}

// Every serial row driving a cable wired as each other row with its lines
// elsewhere: the session finds no chip, and the chip keeps every memory
// and decoded no write, erase, fuse or lock instruction.
TEST(SerialCableTest, ACableWiredAnotherWayFindsNoChipAndWritesNothing)
{
    const std::vector<CableInfo> rows = CablesOn(CableConnector::Serial);
    for (const CableInfo& used : rows) {
        for (const CableInfo& wired : rows) {
            if (used.SameWiring(wired))
                continue;
            SCOPED_TRACE(used.strName + " driving a " + wired.strName + " cable");
            PartBench bench(Tiny2313(), BenchProgrammer(used.strName.c_str()));
            bench.m_serialCable.SetCable(wired);
            const Memories before = MemoriesOf(bench.m_device);
            {
                CChipSession session(bench.Programmer(), bench.m_sink);
                EXPECT_NE(session.Start(), CChipSession::Outcome::Ready);
            }
            const Memories after = MemoriesOf(bench.m_device);
            EXPECT_EQ(after.flash, before.flash);
            EXPECT_EQ(after.eeprom, before.eeprom);
            EXPECT_EQ(after.fuses, before.fuses);
            EXPECT_EQ(after.lock, before.lock);
            for (Instruction write :
                 {Instruction::ChipErase, Instruction::WriteFlash, Instruction::LoadFlashPage,
                  Instruction::WriteFlashPage, Instruction::WriteEeprom, Instruction::LoadEepromPage,
                  Instruction::WriteEepromPage, Instruction::WriteFuse, Instruction::WriteLockBits})
                EXPECT_EQ(bench.m_device.SeenCount(write), 0) << static_cast<int>(write);
        }
    }
}

TEST(SerialCableTest, UnknownSignatureWritesNothing)
{
    PartBench bench(Tiny2313(), BenchProgrammer("ponyser"));
    bench.m_device.SetSignature({0x1E, 0x99, 0x77});
    const std::vector<BYTE> before = bench.m_device.Flash();
    CChipSession session(bench.Programmer(), bench.m_sink);
    EXPECT_EQ(session.Start(), CChipSession::Outcome::UnknownPart);
    EXPECT_EQ(bench.m_device.Flash(), before);
    EXPECT_EQ(bench.m_device.SeenCount(Instruction::ChipErase), 0);
}

// An adapter pulled out fails its next line request: the operation ends
// with the port's words, never a read of nothing taken for the chip's.
TEST(SerialCableTest, AnUnpluggedAdapterEndsTheOperationWithWhatToDo)
{
    PartBench bench(Tiny2313(), BenchProgrammer("dasa"));
    CChipSession session(bench.Programmer(), bench.m_sink);
    ASSERT_EQ(session.Start(), CChipSession::Outcome::Ready);
    bench.m_machine.SerialBus().Remove(PartBench::kSerialPort);
    CChipOperations operations(session, bench.m_sink);
    std::vector<BYTE> bytes;
    try {
        operations.ReadFlash(bytes, 64);
        ADD_FAILURE() << "the read went on without the port";
    } catch (const CProgrammerError& error) {
        EXPECT_THAT(error.what(), HasSubstr("/dev/ttyS0 stopped answering"));
        EXPECT_THAT(error.what(), HasSubstr("was it unplugged?"));
    }
}

}  // namespace
