// The table-driven operations in one session on the design's part: reads
// give what the device holds, writes skip what it holds already, data
// polling waits only as long as each write takes, and a write that never
// takes is reported where it is.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"

using simulator::Instruction;
using testing::ElementsAreArray;

namespace {

class MemoryAccessTest : public CoreTestBench {
protected:
    MemoryAccessTest() : m_session(m_link, m_sink), m_operations(m_session, m_sink) {}

    void Start() { ASSERT_EQ(m_session.Start(), CChipSession::Outcome::Ready); }

    CChipSession m_session;
    CChipOperations m_operations;
};

std::vector<BYTE> Pattern(size_t nCount, BYTE byMultiplier, BYTE byOffset)
{
    std::vector<BYTE> bytes(nCount);
    for (size_t n = 0; n < nCount; ++n)
        bytes[n] = static_cast<BYTE>(n * byMultiplier + byOffset);
    return bytes;
}

CMemoryImage ImageOf(const std::vector<BYTE>& bytes, const std::function<bool(size_t)>& names)
{
    CMemoryImage image;
    for (size_t n = 0; n < bytes.size(); ++n) {
        if (names(n))
            image.Set(n, bytes[n]);
    }
    return image;
}

TEST_F(MemoryAccessTest, DesignPartIsFoundByItsSignatureAndOnePowerUpServesTheSession)
{
    StartRecording();
    Start();
    EXPECT_EQ(&m_session.Part(), &DesignPart());
    EXPECT_EQ(DesignPart().signature, simulator::TargetDevice::kSignature);
    std::vector<BYTE> bytes;
    m_operations.ReadFlash(bytes, 4);
    m_operations.ReadEeprom(bytes, 4);
    m_session.End();
    // One power-up of the data sheet's 20 ms with the margin, nothing more.
    EXPECT_EQ(m_machine.Sleeps(), std::vector<DWORD>{22});
    EXPECT_TRUE(Released());
}

class ReadFlashTest : public MemoryAccessTest, public testing::WithParamInterface<UINT> {};

TEST_P(ReadFlashTest, BytesBackAreWhatTheDeviceHoldsAndNoMore)
{
    const UINT nCount = GetParam();
    PresetDevice(Pattern(simulator::TargetDevice::kFlashBytes, 29, 3));
    Start();
    std::vector<BYTE> bytes;
    EXPECT_TRUE(m_operations.ReadFlash(bytes, nCount));
    EXPECT_EQ(bytes, DeviceBytes(nCount));
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), static_cast<int>(nCount));
    EXPECT_EQ(Status(), "Read Flash Ok");
    EXPECT_EQ(Percentages("Read Flash").back(), 100);
}

INSTANTIATE_TEST_SUITE_P(Counts, ReadFlashTest, testing::Values(1u, 7u, 2048u));

TEST_F(MemoryAccessTest, ProgramWritesOnlyNamedBytesThatAreNotErasedAndVerifiesOnlyThose)
{
    const std::vector<BYTE> bytes = Pattern(64, 7, 0x11);
    // Every third byte left out, and one named byte that is erased.
    CMemoryImage image = ImageOf(bytes, [](size_t n) { return n % 3 != 0; });
    image.Set(10, 0xFF);
    Start();
    StartRecording();
    EXPECT_TRUE(m_operations.ProgramFlash(image));
    EXPECT_TRUE(m_operations.VerifyFlash(image));

    int nWritten = 0;
    for (size_t n = 0; n < image.Size(); ++n) {
        const bool bWrites = image.Names(n) && image.bytes[n] != 0xFF;
        nWritten += bWrites ? 1 : 0;
        EXPECT_EQ(m_device.Flash()[n], bWrites ? bytes[n] : 0xFF) << "byte " << n;
    }
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), nWritten);
    EXPECT_EQ(Status(), "Verfify Ok");
    // Data polling: no write waits its full fixed time.
    EXPECT_TRUE(m_machine.Sleeps().empty());
}

TEST_F(MemoryAccessTest, EepromWriteSkipsWhatItHoldsAndRestoresErasedBytesToo)
{
    const std::vector<BYTE> before = Pattern(CDeviceProgrammer::kEepromBytes, 3, 1);
    PresetDevice({}, 0x06, before);
    std::vector<BYTE> wanted = before;
    wanted[0] = 0xFF;  // an erased byte in a backup is written back as well
    wanted[5] = 0x42;
    wanted[127] = 0x00;
    Start();
    StartRecording();
    EXPECT_TRUE(m_operations.WriteEeprom(ImageOf(wanted, [](size_t) { return true; })));

    EXPECT_THAT(m_device.Eeprom(), ElementsAreArray(wanted));
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteEeprom), 3);
    EXPECT_EQ(Status(), "Write EEPROM Ok");
}

class EepromWriteFaultTest : public MemoryAccessTest, public testing::WithParamInterface<int> {};

TEST_P(EepromWriteFaultTest, WriteThatDoesNotTakeFailsWithItsAddressWithinItsBound)
{
    const int nAddress = GetParam();
    simulator::Faults faults;
    faults.bWritesDontTake = true;
    faults.memory = simulator::Memory::Eeprom;
    faults.nAddress = nAddress;
    m_device.SetFaults(faults);
    const std::vector<BYTE> data = Pattern(CDeviceProgrammer::kEepromBytes, 5, 0x10);
    ASSERT_NE(data[nAddress], 0xFF);
    Start();
    const std::uint64_t nStart = m_machine.Microseconds();
    EXPECT_FALSE(m_operations.WriteEeprom(ImageOf(data, [&](size_t n) { return n == static_cast<size_t>(nAddress); })));

    const CFailureInfo& failure = m_operations.LastFailure();
    EXPECT_EQ(failure.failure, Failure::VerifyError);
    EXPECT_EQ(failure.nAddress, static_cast<UINT>(nAddress));
    EXPECT_EQ(failure.byRead, 0xFF);
    EXPECT_EQ(failure.byExpected, data[nAddress]);
    // Polling gave up after its bound: ten times the wait with its margin.
    const std::uint64_t nBound = std::uint64_t{DesignPart().nEepromWaitUs} * 110 / 100 * kBusyBoundFactor;
    EXPECT_LE(m_machine.Microseconds() - nStart, 2 * nBound);
    m_session.End();
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Addresses, EepromWriteFaultTest, testing::Values(0, 5, 127));

}  // namespace
