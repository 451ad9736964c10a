// Reading the flash, the signature and the EEPROM and writing the EEPROM
// through the core: what comes back is what the device holds, only the
// bytes asked for are written, and each write gets its full wait.
#include "CoreTestBench.h"

using simulator::Instruction;
using testing::ElementsAreArray;

namespace {

// Runs the core's flash, signature and EEPROM operations against the simulated device and compares
// both ends of each transfer. A test sets up what the device holds, how slow it is or which write
// fails, then calls m_programmer and checks the returned bytes or the device's own memory. Around
// that it checks the instructions the device counted, the sleeps the machine logged, the status
// texts and the bar, and that the chip was released. Where sleeps are compared exactly,
// StartRecording comes after the setup and just before the operation, so the log has to match that
// operation alone.
class MemoryAccessTest : public CoreTestBench {};

// Byte n is n * byMultiplier + byOffset modulo 256: with 29 and 3 it runs 3, 32, 61 and wraps at n
// = 9 (264 becomes 8). An odd multiplier makes 256 consecutive bytes all different, so a byte
// fetched from a neighbouring address shows up.
std::vector<BYTE> Pattern(size_t nCount, BYTE byMultiplier, BYTE byOffset)
{
    std::vector<BYTE> bytes(nCount);
    for (size_t n = 0; n < nCount; ++n)
        bytes[n] = static_cast<BYTE>(n * byMultiplier + byOffset);
    return bytes;
}

// Returned by value: in a call such as WriteEeprom(..., AllFlagged().data(), ...) the temporary
// lives until the full expression ends, so the pointer holds for the whole write but must not be
// kept afterwards.
std::array<bool, CDeviceProgrammer::kEepromBytes> AllFlagged()
{
    std::array<bool, CDeviceProgrammer::kEepromBytes> flags;
    flags.fill(true);
    return flags;
}

// --- flash

class ReadFlashTest : public MemoryAccessTest, public testing::WithParamInterface<UINT> {};

TEST_P(ReadFlashTest, BytesBackAreWhatTheDeviceHoldsAndNoMore)
{
    const UINT nCount = GetParam();
    PresetDevice(Pattern(simulator::TargetDevice::kFlashBytes, 29, 3));
    constexpr BYTE kUntouched = 0xA5;
    // One byte longer than the flash, so that buffer[nCount] exists even when the whole flash is
    // read.
    std::vector<BYTE> buffer(CDeviceProgrammer::kFlashBytes + 1, kUntouched);
    StartRecording();
    EXPECT_EQ(m_programmer.ReadFlash(buffer.data(), nCount), 1);

    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + nCount), DeviceBytes(nCount));
    EXPECT_EQ(buffer[nCount], kUntouched) << "an odd count reads no high byte past it";
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), static_cast<int>(nCount));
    EXPECT_EQ(Status(), "Read Flash Ok");
    // The bar counts words while the device counts byte reads: 7 bytes take 7 ReadFlash
    // instructions but end the bar at (7 + 1) / 2 = 4.
    const UINT nWords = (nCount + 1) / 2;
    ExpectBar(static_cast<int>(nWords), static_cast<int>(nWords));
    const std::vector<int> percentages = Percentages("Read Flash");
    ASSERT_FALSE(percentages.empty());
    EXPECT_EQ(percentages.back(), 100);
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    // Exact equality: reading adds no sleep to those of the power-up.
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(Released());
}

// The odd counts end on the low byte of a word, the even one on a high byte.
INSTANTIATE_TEST_SUITE_P(Counts, ReadFlashTest, testing::Values(1u, 7u, 2047u, 2048u));

// --- signature

struct SignatureCase {
    const char* pszName;
    // Empty: the device keeps its own.
    std::vector<BYTE> given;
    BYTE byLockBits;
    std::array<BYTE, 3> expected;
};

class ReadSignatureTest : public MemoryAccessTest, public testing::WithParamInterface<SignatureCase> {};

TEST_P(ReadSignatureTest, AnswersTheDevicesThreeBytes)
{
    const SignatureCase test = GetParam();
    PresetDevice({}, test.byLockBits);
    // A given signature needs all three bytes; the empty one must not be indexed.
    if (!test.given.empty())
        m_device.SetSignature({test.given[0], test.given[1], test.given[2]});
    std::array<BYTE, 3> signature = {0x00, 0x00, 0x00};
    StartRecording();
    EXPECT_EQ(m_programmer.ReadSignature(signature), 1);

    EXPECT_EQ(signature, test.expected);
    // The buffer starts as zeros and the locked chip's first answer is 0x00 too, so only this
    // count shows that the first byte was really asked for.
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadSignature), 3);
    EXPECT_EQ(Status(), "Read Signature Ok");
    ExpectBar(3, 3);
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadSignatureTest,
                         testing::Values(SignatureCase{"Own", {}, 0x06, {0x1E, 0x91, 0x01}},
                                         SignatureCase{"Another", {0x1E, 0x93, 0x0B}, 0x06, {0x1E, 0x93, 0x0B}},
                                         // Read-protected, the chip only echoes each address.
                                         SignatureCase{"Locked", {}, 0x00, {0x00, 0x01, 0x02}}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(MemoryAccessTest, ExpectedSignatureIsTheDevicesOwn)
{
    EXPECT_EQ(CDeviceProgrammer::kExpectedSignature, simulator::TargetDevice::kSignature);
}

// --- EEPROM

TEST_F(MemoryAccessTest, EepromWrittenThenReadComesBackTheSame)
{
    const std::vector<BYTE> data = Pattern(CDeviceProgrammer::kEepromBytes, 37, 0x5C);
    EXPECT_EQ(m_programmer.WriteEeprom(data.data(), AllFlagged().data(), CDeviceProgrammer::kEepromBytes), 1);
    EXPECT_EQ(Status(), "Write EEPROM Ok");
    EXPECT_THAT(m_device.Eeprom(), ElementsAreArray(data));

    std::vector<BYTE> back(CDeviceProgrammer::kEepromBytes, 0x00);
    // Started after the write, whose waits would otherwise stand in the sleep list compared below.
    StartRecording();
    EXPECT_EQ(m_programmer.ReadEeprom(back.data(), CDeviceProgrammer::kEepromBytes), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Status(), "Read EEPROM Ok");
    ExpectBar(CDeviceProgrammer::kEepromBytes, CDeviceProgrammer::kEepromBytes);
    const std::vector<int> percentages = Percentages("Read EEPROM");
    ASSERT_FALSE(percentages.empty());
    EXPECT_EQ(percentages.back(), 100);
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(Released());
}

class EepromWriteWaitTest : public MemoryAccessTest, public testing::WithParamInterface<UINT> {};

TEST_P(EepromWriteWaitTest, WritesOnlyFlaggedBytesEachFollowedByFourByteDelays)
{
    const UINT nDelayByte = GetParam();
    m_nDelayByte = nDelayByte;
    // A device as slow as the wait allows: a shorter wait would lose the
    // next write.
    m_device.SetWriteTime(4 * nDelayByte);
    const std::vector<BYTE> before = Pattern(CDeviceProgrammer::kEepromBytes, 3, 1);
    PresetDevice({}, 0x06, before);
    // At address n the new byte exceeds the old one by 8n + 127, which is odd and so never 0
    // modulo 256. Old and new therefore differ everywhere, and both a missed write and an unasked
    // one are seen.
    const std::vector<BYTE> data = Pattern(CDeviceProgrammer::kEepromBytes, 11, 0x80);
    bool abWrite[CDeviceProgrammer::kEepromBytes];
    int nFlagged = 0;
    for (UINT n = 0; n < CDeviceProgrammer::kEepromBytes; ++n) {
        // Flags 0, 3, 6 and so on, leaving two bytes untouched between them, plus the last address
        // whatever its remainder, so the end of the range is written too.
        abWrite[n] = n % 3 == 0 || n == CDeviceProgrammer::kEepromBytes - 1;
        nFlagged += abWrite[n] ? 1 : 0;
    }
    LineLog log(m_device, m_machine);
    m_machine.PortAt(kLpt1)->Attach(&log);
    StartRecording();
    EXPECT_EQ(m_programmer.WriteEeprom(data.data(), abWrite, CDeviceProgrammer::kEepromBytes), 1);

    for (UINT n = 0; n < CDeviceProgrammer::kEepromBytes; ++n)
        EXPECT_EQ(m_device.Eeprom()[n], abWrite[n] ? data[n] : before[n]) << "address " << n;
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteEeprom), nFlagged);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadEeprom), nFlagged) << "reads back only what it wrote";
    std::vector<DWORD> sleeps = PowerUpSleeps(nDelayByte);
    // One wait per flagged byte: with a byte delay of 10 each is 40. Since the whole list must
    // match, neither a skipped byte nor the read-back may sleep.
    sleeps.insert(sleeps.end(), nFlagged, 4 * nDelayByte);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_EQ(Status(), "Write EEPROM Ok");
    EXPECT_THAT(m_sink.m_statusTexts, testing::Contains("Verify EEPROM"));
    // Writing and verifying share one bar of twice the EEPROM's size, and unflagged addresses
    // advance it as well, or it would stop short of its end.
    ExpectBar(2 * CDeviceProgrammer::kEepromBytes, 2 * CDeviceProgrammer::kEepromBytes);
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(DelayByte, EepromWriteWaitTest, testing::Values(1u, 10u));

class EepromWriteFaultTest : public MemoryAccessTest, public testing::WithParamInterface<int> {};

TEST_P(EepromWriteFaultTest, WriteThatDoesNotTakeFailsWithItsAddress)
{
    const int nAddress = GetParam();
    simulator::Faults faults;
    faults.bWritesDontTake = true;
    faults.memory = simulator::Memory::Eeprom;
    faults.nAddress = nAddress;
    m_device.SetFaults(faults);
    const std::vector<BYTE> data = Pattern(CDeviceProgrammer::kEepromBytes, 5, 0x10);
    // The cell that refuses the write stays at 0xFF, so data of 0xFF there would verify and hide
    // the fault. The addresses used give 0x10, 0x29 and, for 127, 635 + 16 = 651, which is 0x8B.
    ASSERT_NE(data[nAddress], 0xFF);
    StartRecording();
    EXPECT_EQ(m_programmer.WriteEeprom(data.data(), AllFlagged().data(), CDeviceProgrammer::kEepromBytes), 0);

    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::VerifyError);
    EXPECT_EQ(m_programmer.FailedAddress(), static_cast<UINT>(nAddress));
    EXPECT_EQ(m_programmer.FailedRead(), 0xFF);
    EXPECT_EQ(m_programmer.FailedExpected(), data[nAddress]);
    ExpectOnlyMessage("EEPROM Verify Error");
    // Looks at the whole history, not just the last text, so an Ok shown briefly before the error
    // fails too.
    for (const std::string& strText : m_sink.m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Addresses, EepromWriteFaultTest, testing::Values(0, 5, 127));

}  // namespace
