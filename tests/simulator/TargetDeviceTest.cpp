// The design's chip on the programming cable, through its serial protocol:
// framing and echo, Programming Enable, erase, flash and EEPROM writes and
// reads, lock bits, the way back into step, and the signature.
#include "TargetDeviceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using simulator::Instruction;
using simulator::LockState;
using simulator::TargetDevice;
using Bytes = ProgrammingCable::Bytes;

namespace {

// --- framing and echo

TEST_F(TargetDeviceTest, ProgrammingEnableEchoesSecondByteDuringThird)
{
    UseEchoingChip();
    EXPECT_FALSE(m_device.ProgrammingEnabled());
    // Each answer byte repeats the byte sent just before it, so the 0x53 of the second byte comes
    // back as the third. That is the value EnterProgramming() and the retry test look for at index
    // 2.
    EXPECT_EQ(m_cable.Enable(), (Bytes{0x00, 0xAC, 0x53, 0x00}));
    EXPECT_TRUE(m_device.ProgrammingEnabled());
    EXPECT_EQ(m_device.SeenCount(Instruction::ProgrammingEnable), 1);
}

TEST_F(TargetDeviceTest, ReadAnswersWithEchoThenDataInFourthByte)
{
    UseEchoingChip();
    EnterProgramming();
    // The first three answers are the plain one-byte-late echo. The fourth would be 0x01 by that
    // rule, but is 0x91, the signature byte at address 1. The 0x77 sent meanwhile has no effect on
    // it.
    EXPECT_EQ(m_cable.Send({0x30, 0x12, 0x01, 0x77}), (Bytes{0x00, 0x30, 0x12, 0x91}));
}

TEST_F(TargetDeviceTest, UnknownOpcodeIsAnsweredWithZerosAndIgnored)
{
    UseEchoingChip();
    EnterProgramming();
    // Even on the echoing chip the echo stops once the opcode is not recognised. A plain echo
    // would have given 0x00, 0x55, 0xAA, 0xFF.
    EXPECT_EQ(m_cable.Send({0x55, 0xAA, 0xFF, 0xFF}), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(m_device.IgnoredCount(), 1);
}

TEST_F(TargetDeviceTest, NextAnswerIsOnMisoAtTheFallingEdgeThatEndsAByte)
{
    UseEchoingChip();
    // Clocks 0xAC out by hand, MSB first, instead of through Send(), so that MISO can be looked at
    // between the two edges of each bit. MOSI is set before the rising edge because that is where
    // the chip samples it.
    for (int nBit = 7; nBit >= 0; --nBit) {
        m_cable.SetMosi(((0xAC >> nBit) & 1) != 0);
        m_cable.SetSck(true);
        // Until the byte's last falling edge MISO still shows the old answer.
        EXPECT_FALSE(m_cable.Miso()) << nBit;
        m_cable.SetSck(false);
    }
    // Before the first rising edge of byte 1: the MSB of the echoed 0xAC.
    EXPECT_TRUE(m_cable.Miso());
}

TEST_F(TargetDeviceTest, FramesRestartWhenResetFalls)
{
    m_cable.Send({0xAC, 0x53, 0x00, 0x00});
    m_cable.PowerDown();
    m_cable.PowerUp();
    // Twelve pulses are one and a half bytes, so the chip is left inside a frame with its bit
    // count off a byte boundary as well.
    for (int i = 0; i < 12; ++i) {
        m_cable.SetMosi(i % 3 == 0);
        m_cable.Pulse();
    }
    // Only a falling RESET starts a new frame, so the line has to go high first. If the twelve
    // bits survived this, Enable() would be read 12 bits out of place and give no 0x53 in the
    // third byte.
    m_cable.SetReset(true);
    m_cable.ResetAndSckLow();
    EXPECT_EQ(m_cable.Enable()[2], 0x53);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
}

// --- enabling

TEST_F(TargetDeviceTest, InstructionsBeforeProgrammingEnableAreIgnored)
{
    UseEchoingChip();
    EnterProgramming();
    // Done while programming is enabled, to leave a value that an erase wrongly accepted further
    // down would destroy. Word 3, low byte, is flash byte 6.
    Program(kWriteLow, 3, 0x5A);
    m_cable.PowerDown();
    m_cable.PowerUp();

    m_cable.Write(kWriteLow, 4, 0x00);
    m_cable.Erase();
    m_cable.Send(kLock2);
    // Only echoed: the fourth byte repeats the address's low byte.
    EXPECT_EQ(m_cable.Read(kReadLow, 3), 0x03);

    // The four ignored instructions are the write, the erase, the lock write and the read. Each
    // state check below would catch one of them having worked: byte 6 the erase, byte 8 (word 4,
    // low) the write, Lock() the lock write.
    EXPECT_FALSE(m_device.ProgrammingEnabled());
    EXPECT_EQ(FlashAt(6), 0x5A);
    EXPECT_EQ(FlashAt(8), 0xFF);
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
    EXPECT_FALSE(m_device.Busy());
    EXPECT_EQ(m_device.IgnoredCount(), 4);
}

TEST_F(TargetDeviceTest, RaisingResetEndsProgrammingMode)
{
    EnterProgramming();
    m_cable.PowerDown();
    EXPECT_FALSE(m_device.ProgrammingEnabled());
    // RESET is low again but no Programming Enable follows, so the write below must find the mode
    // gone rather than merely suspended.
    m_cable.PowerUp();
    m_cable.Write(kWriteLow, 0, 0x00);
    EXPECT_EQ(FlashAt(0), 0xFF);
}

// --- erase

struct EraseCase {
    DWORD dwEraseTime;
    const char* pszName;
};

class ChipEraseTest : public TargetDeviceTest, public testing::WithParamInterface<EraseCase> {};

TEST_P(ChipEraseTest, ErasesEverythingAndIgnoresInstructionsForTheEraseTime)
{
    UseEchoingChip();
    const DWORD dwEraseTime = GetParam().dwEraseTime;
    m_device.SetEraseTime(dwEraseTime);
    EnterProgramming();
    // Marks both ends of the flash (bytes 0 and 1023 * 2 + 1 = 2047) and the last EEPROM byte, so
    // an erase that stops short of either memory's end shows up in AllErased().
    Program(kWriteLow, 0, 0x00);
    Program(kWriteHigh, 1023, 0x12);
    ProgramEeprom(127, 0x34);

    // The contents are gone as soon as the instruction is complete; only the busy state lasts for
    // the erase time. AllErased() can therefore not be used to tell that the erase has finished.
    m_cable.Erase();
    EXPECT_TRUE(AllErased());
    EXPECT_TRUE(m_device.Busy());

    m_machine.Sleep(dwEraseTime - 1);
    EXPECT_TRUE(m_device.Busy());
    // Word 7, low byte, is flash byte 14. The same write is repeated after the last unit of the
    // erase time and then succeeds, which shows that timing alone made this one fail.
    m_cable.Write(kWriteLow, 7, 0x00);
    EXPECT_EQ(m_cable.Read(kReadLow, 0x0102), 0x02) << "a read during the erase is only echoed";
    EXPECT_EQ(FlashAt(14), 0xFF);

    m_machine.Sleep(1);
    EXPECT_FALSE(m_device.Busy());
    m_cable.Write(kWriteLow, 7, 0x00);
    EXPECT_EQ(FlashAt(14), 0x00);
}

// The second set checks that the busy time follows SetEraseTime() and not a fixed default. The
// lambda turns pszName into the test's suffix, so names must be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EraseTimes, ChipEraseTest,
                         testing::Values(EraseCase{TargetDevice::kDefaultEraseTime, "Default"}, EraseCase{25, "Long"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

// --- writing and reading

struct WriteCase {
    BYTE byWriteOpcode;
    BYTE byReadOpcode;
    // The word address as sent, and nIndex the byte it must reach in the flash array: twice the
    // word, plus one for the high byte. Word 0x0155, low, gives 0x2AA.
    WORD nWord;
    int nIndex;
    BYTE byData;
    const char* pszName;
};

class WriteReadTest : public TargetDeviceTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteReadTest, WrittenByteReadsBack)
{
    const WriteCase& c = GetParam();
    EnterProgramming();
    Program(c.byWriteOpcode, c.nWord, c.byData);
    EXPECT_EQ(FlashAt(c.nIndex), c.byData);
    EXPECT_EQ(m_cable.Read(c.byReadOpcode, c.nWord), c.byData);
    // Looks at the whole array so that a write landing at a second address is caught too. ASSERT
    // ends the case at the first wrong byte instead of reporting up to 2047 of them.
    for (int i = 0; i < TargetDevice::kFlashBytes; ++i) {
        if (i != c.nIndex) {
            ASSERT_EQ(FlashAt(i), 0xFF) << i;
        }
    }
}

// The last case shows the address wrapping to ten bits: 0xFC05 & 0x3FF is 5, and the low byte of
// word 5 is byte 10.
INSTANTIATE_TEST_SUITE_P(Addresses, WriteReadTest,
                         testing::Values(WriteCase{kWriteLow, kReadLow, 0, 0, 0x12, "FirstLow"},
                                         WriteCase{kWriteHigh, kReadHigh, 0, 1, 0x34, "FirstHigh"},
                                         WriteCase{kWriteLow, kReadLow, 0x0155, 0x2AA, 0xA5, "MiddleLow"},
                                         WriteCase{kWriteHigh, kReadHigh, 1023, 2047, 0x5A, "LastHigh"},
                                         WriteCase{kWriteLow, kReadLow, 0xFC05, 10, 0x00, "UpperAddressBitsIgnored"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TargetDeviceTest, WriteOnlyClearsBits)
{
    EnterProgramming();
    // Programming can turn ones into zeros but not back, so the second write is ANDed with the
    // first: 0xF0 & 0x3C = 0x30. Word 9, high byte, is byte 19.
    Program(kWriteHigh, 9, 0xF0);
    Program(kWriteHigh, 9, 0x3C);
    EXPECT_EQ(m_cable.Read(kReadHigh, 9), 0x30);
    EXPECT_EQ(FlashAt(19), 0x30);
}

TEST_F(TargetDeviceTest, WriteArrivingDuringWriteIsLost)
{
    m_device.SetWriteTime(9);
    EnterProgramming();
    Program(kWriteLow, 5, 0x66);
    // Program() waits only the default write time, while this test has set 9. The extra wait lets
    // the write finish, or the next one would be lost.
    m_machine.Sleep(5);
    EXPECT_FALSE(m_device.Busy());

    // From here 8 of the 9 units pass, so the write to word 1 and the erase both arrive while word
    // 0 is still being written.
    m_cable.Write(kWriteLow, 0, 0x11);
    m_machine.Sleep(8);
    m_cable.Write(kWriteLow, 1, 0x22);
    m_cable.Erase();
    // Late in the write, the part's second data-polling value.
    EXPECT_EQ(m_cable.Read(kReadLow, 0), simulator::DesignChip().flashBusyReads[1]) << "the byte being written";
    EXPECT_EQ(m_cable.Read(kReadLow, 5), 0x66) << "another byte";
    EXPECT_EQ(FlashAt(0), 0x11);
    EXPECT_EQ(FlashAt(2), 0xFF);
    EXPECT_EQ(FlashAt(10), 0x66);

    m_machine.Sleep(1);
    EXPECT_EQ(m_cable.Read(kReadLow, 0), 0x11);
    m_cable.Write(kWriteLow, 1, 0x22);
    EXPECT_EQ(FlashAt(2), 0x22);
    // Lost instructions still count as seen: the four writes are words 5, 0, 1 (lost) and 1 again.
    // The ignored two are the lost write and the erase; reads during the write are answered and
    // not counted as ignored.
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), 4);
    EXPECT_EQ(m_device.SeenCount(Instruction::ChipErase), 1);
    EXPECT_EQ(m_device.IgnoredCount(), 2);
}

// --- lock bits

TEST_F(TargetDeviceTest, LockBit1StopsWritesButNotReads)
{
    EnterProgramming();
    Program(kWriteLow, 2, 0x0F);
    m_cable.Send(kLock1);
    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);

    // Writing 0x00 makes the check strict: since flash writes only clear bits, 0x00 is the value
    // that would change both 0x0F and the erased 0xFF if it got through.
    Program(kWriteLow, 2, 0x00);
    Program(kWriteHigh, 2, 0x00);
    EXPECT_EQ(FlashAt(4), 0x0F);
    EXPECT_EQ(FlashAt(5), 0xFF);
    EXPECT_EQ(m_cable.Read(kReadLow, 2), 0x0F);
    EXPECT_EQ(m_cable.Read(kReadHigh, 2), 0xFF);
}

TEST_F(TargetDeviceTest, LockBit2AlsoHidesTheContents)
{
    EnterProgramming();
    Program(kWriteLow, 0, 0x00);
    Program(kWriteHigh, 0, 0x3C);
    m_cable.Send(kLock2);
    EXPECT_EQ(m_device.Lock(), LockState::VerificationDisabled);

    Program(kWriteLow, 1, 0x00);
    EXPECT_EQ(FlashAt(2), 0xFF);
    // The bytes behind these reads are 0x00, 0x3C, 0xFF and 0xFF. The test asks only that each
    // answer differs from the stored byte, and the mix rules out a chip that answers a constant
    // 0x00 or 0xFF.
    const struct {
        BYTE byOpcode;
        WORD nWord;
        int nIndex;
    } reads[] = {{kReadLow, 0, 0}, {kReadHigh, 0, 1}, {kReadLow, 1, 2}, {kReadHigh, 700, 1401}};
    for (const auto& read : reads)
        EXPECT_NE(m_cable.Read(read.byOpcode, read.nWord), FlashAt(read.nIndex)) << read.nIndex;
    // Read-protected, the design's part no longer shows its signature: the
    // reads answer the echo of their address byte.
    for (BYTE byAddress = 0; byAddress < 3; ++byAddress)
        EXPECT_EQ(m_cable.ReadSignature(byAddress), byAddress);
}

TEST_F(TargetDeviceTest, LockBit1ThenLockBit2Tightens)
{
    EnterProgramming();
    m_cable.Send(kLock1);
    // The lock write must still be accepted after lock bit 1 has disabled flash writes; otherwise
    // the state would stay at ProgrammingDisabled.
    m_cable.Send(kLock2);
    EXPECT_EQ(m_device.Lock(), LockState::VerificationDisabled);
}

TEST_F(TargetDeviceTest, ChipEraseClearsTheLockBits)
{
    EnterProgramming();
    Program(kWriteLow, 4, 0x42);
    m_cable.Send(kLock2);
    // Chip Erase is accepted even in the tightest lock state, and it releases the lock and clears
    // both memories together.
    m_cable.Erase();
    m_machine.Sleep(TargetDevice::kDefaultEraseTime);

    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
    EXPECT_TRUE(AllErased());
    // 0x24 shares no set bit with the earlier 0x42, so over an unerased byte it would read back as
    // 0x00.
    Program(kWriteLow, 4, 0x24);
    EXPECT_EQ(m_cable.Read(kReadLow, 4), 0x24);
}

// --- out of step

TEST_F(TargetDeviceTest, StrayClockPulseLeavesDeviceOutOfStep)
{
    // One extra bit at the front shifts everything after it: the chip takes its frame from this
    // bit and the first 31 bits of Enable(), and stays one bit off for the write below.
    m_cable.Pulse();
    EXPECT_NE(m_cable.Enable()[2], 0x53);
    EXPECT_FALSE(m_device.ProgrammingEnabled());
    m_cable.Write(kWriteLow, 0, 0x00);
    EXPECT_EQ(FlashAt(0), 0xFF);
}

class RetryTest : public TargetDeviceTest, public testing::WithParamInterface<int> {};

// The programmer's retry: no 0x53 echo, one more SCK pulse, try again; at most
// 32 attempts. Each failed attempt moves the frame by one bit, so the attempt
// that succeeds is fixed by the number of stray pulses.
TEST_P(RetryTest, OnePulsePerRetryRegainsStep)
{
    const int nStrayPulses = GetParam();
    for (int i = 0; i < nStrayPulses; ++i)
        m_cable.Pulse();

    int nAttempts = 0;
    bool bEcho = false;
    // A 32-bit Enable() leaves the frame offset as it was; only the pulse after a failure moves
    // it. Even the worst case, one stray pulse, needs 31 more to complete a frame and so succeeds
    // on attempt 32, just within the limit.
    while (!bEcho && nAttempts < 32) {
        ++nAttempts;
        bEcho = m_cable.Enable()[2] == 0x53;
        if (!bEcho) {
            ASSERT_FALSE(m_device.ProgrammingEnabled()) << "attempt " << nAttempts;
            m_cable.Pulse();
        }
    }

    ASSERT_TRUE(bEcho);
    // Attempt k starts n + k - 1 bits into a frame, modulo 32, for n stray pulses. That is zero at
    // k = 33 - n, so 31 stray pulses take 2 attempts. With none, the first attempt is already in
    // step.
    EXPECT_EQ(nAttempts, nStrayPulses == 0 ? 1 : 33 - nStrayPulses);
    EXPECT_TRUE(m_device.ProgrammingEnabled());
    // Reading signature byte 1 proves that the frames after the successful attempt are in step
    // too, not just the echo.
    EXPECT_EQ(m_cable.Send({0x30, 0x00, 0x01, 0x00})[3], 0x91);
}

// The range excludes its end, giving 0 to 31 stray pulses: every offset a 32-bit frame can have.
INSTANTIATE_TEST_SUITE_P(StrayPulses, RetryTest, testing::Range(0, 32));

// --- signature

struct SignatureCase {
    const char* pszName;
    std::optional<TargetDevice::Signature> signature;  // unset: the device's own
    Bytes abyExpected;                                 // read at addresses 0 to 3
};

class SignatureTest : public TargetDeviceTest, public testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, ReadsTheThreeSignatureBytes)
{
    if (GetParam().signature)
        m_device.SetSignature(*GetParam().signature);
    EnterProgramming();
    // Goes one address past the three signature bytes; address 3 is expected to read 0xFF
    // whichever signature is set.
    for (BYTE byAddress = 0; byAddress < 4; ++byAddress)
        EXPECT_EQ(m_cable.ReadSignature(byAddress), GetParam().abyExpected[byAddress]) << int(byAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, SignatureTest,
    testing::Values(SignatureCase{"OwnPart", std::nullopt, {0x1E, 0x91, 0x01, 0xFF}},
                    SignatureCase{"AnotherPart", TargetDevice::Signature{0x1E, 0x93, 0x0A}, {0x1E, 0x93, 0x0A, 0xFF}},
                    SignatureCase{"NoSignature", TargetDevice::Signature{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TargetDeviceTest, SignatureIsOnlyEchoedBeforeProgrammingEnable)
{
    UseEchoingChip();
    m_cable.PowerUp();
    // The address is chosen to tell echo from data: the device's own signature byte at address 2
    // is 0x01, so 0x02 can only be the echo.
    EXPECT_EQ(m_cable.ReadSignature(0x02), 0x02);
}

// --- EEPROM

struct EepromCase {
    BYTE byAddress;
    int nIndex;
    const char* pszName;
};

class EepromWriteReadTest : public TargetDeviceTest, public testing::WithParamInterface<EepromCase> {};

TEST_P(EepromWriteReadTest, WrittenByteReadsBackAndNothingElseChanges)
{
    const EepromCase& c = GetParam();
    EnterProgramming();
    ProgramEeprom(c.byAddress, 0xA5);
    EXPECT_EQ(m_cable.ReadEeprom(c.byAddress), 0xA5);
    EXPECT_EQ(EepromAt(c.nIndex), 0xA5);
    for (int i = 0; i < TargetDevice::kEepromBytes; ++i) {
        if (i != c.nIndex) {
            ASSERT_EQ(EepromAt(i), 0xFF) << i;
        }
    }
    // The EEPROM write must not reach the flash, which is a separate array with its own opcodes.
    for (BYTE byValue : m_device.Flash())
        ASSERT_EQ(byValue, 0xFF);
}

// Only seven address bits count: 0x85 & 0x7F is 5.
INSTANTIATE_TEST_SUITE_P(Addresses, EepromWriteReadTest,
                         testing::Values(EepromCase{0, 0, "First"}, EepromCase{0x55, 0x55, "Middle"},
                                         EepromCase{127, 127, "Last"}, EepromCase{0x85, 5, "EighthBitIgnored"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TargetDeviceTest, EepromWriteStoresTheValueAsGiven)
{
    EnterProgramming();
    // The two values have no set bit in common, so the flash rule would leave 0x00 here.
    ProgramEeprom(9, 0x0F);
    ProgramEeprom(9, 0xF0);
    EXPECT_EQ(m_cable.ReadEeprom(9), 0xF0) << "unlike flash, set bits come back";
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteEeprom), 2);
}

TEST_F(TargetDeviceTest, EepromAddressIsTheThirdByteOnly)
{
    UseEchoingChip();
    EnterProgramming();
    // The second byte differs between this write (0x12) and the read below (0x34), yet both reach
    // address 7. The read merely echoes its own 0x34.
    m_cable.Send({0xC0, 0x12, 0x07, 0x66});
    m_machine.Sleep(TargetDevice::kDefaultWriteTime);
    EXPECT_EQ(EepromAt(7), 0x66);
    EXPECT_EQ(m_cable.Send({0xA0, 0x34, 0x07, 0x00}), (Bytes{0x00, 0xA0, 0x34, 0x66}));
}

struct BusyWriteCase {
    const char* pszName;
    std::function<void(ProgrammingCable&)> write;  // a write of 0x11
    std::function<BYTE(ProgrammingCable&)> readBack;
    // Looks straight into the device's array, while readBack goes through the serial protocol, so
    // a wrong read and a wrong store can be told apart.
    std::function<BYTE(const TargetDevice&)> stored;
    BYTE byLateBusyRead;  // what the byte reads late in its write
};

class BusyWriteTest : public TargetDeviceTest, public testing::WithParamInterface<BusyWriteCase> {};

// Either memory's write keeps the device busy for the write time: the byte
// being written reads the part's data-polling value, and a write, erase or
// lock write is lost.
TEST_P(BusyWriteTest, WriteKeepsTheDeviceBusyForTheWriteTime)
{
    m_device.SetWriteTime(9);
    EnterProgramming();
    // Puts a known byte in each memory for the reads during the write. Each needs its own full
    // wait, as the write of one memory also blocks a write to the other.
    m_cable.WriteEeprom(40, 0x44);
    m_machine.Sleep(9);
    m_cable.Write(kWriteLow, 40, 0x44);
    m_machine.Sleep(9);

    GetParam().write(m_cable);
    m_machine.Sleep(8);
    EXPECT_TRUE(m_device.Busy());
    EXPECT_EQ(GetParam().readBack(m_cable), GetParam().byLateBusyRead);
    EXPECT_EQ(m_cable.ReadEeprom(40), 0x44) << "another byte";
    EXPECT_EQ(m_cable.Read(kReadLow, 40), 0x44) << "another byte";
    // Four instructions that must all be lost, aimed at both memories whichever one is busy. The
    // reads just before them are served and do not add to the count.
    m_cable.Write(kWriteLow, 41, 0x22);
    m_cable.WriteEeprom(41, 0x22);
    m_cable.Erase();
    m_cable.Send(kLock1);
    EXPECT_EQ(m_device.IgnoredCount(), 4);

    m_machine.Sleep(1);
    EXPECT_FALSE(m_device.Busy());
    EXPECT_EQ(GetParam().readBack(m_cable), 0x11);
    EXPECT_EQ(GetParam().stored(m_device), 0x11);
    // Flash byte 82 is word 41, low. These checks come after the busy time to show that the lost
    // instructions were dropped, not put off until the write had finished.
    EXPECT_EQ(FlashAt(82), 0xFF);
    EXPECT_EQ(EepromAt(41), 0xFF);
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
}

// Each case binds one memory to the shared test body. For the flash, word 3, high byte, is array
// byte 7; the EEPROM uses its address directly.
INSTANTIATE_TEST_SUITE_P(
    Memories, BusyWriteTest,
    testing::Values(BusyWriteCase{"Flash", [](ProgrammingCable& cable) { cable.Write(kWriteHigh, 3, 0x11); },
                                  [](ProgrammingCable& cable) { return cable.Read(kReadHigh, 3); },
                                  [](const TargetDevice& device) { return device.Flash()[7]; },
                                  simulator::DesignChip().flashBusyReads[1]},
                    BusyWriteCase{"Eeprom", [](ProgrammingCable& cable) { cable.WriteEeprom(3, 0x11); },
                                  [](ProgrammingCable& cable) { return cable.ReadEeprom(3); },
                                  [](const TargetDevice& device) { return device.Eeprom()[3]; },
                                  simulator::DesignChip().eepromBusyReads[1]}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TargetDeviceTest, EepromInstructionsBeforeProgrammingEnableAreOnlyEchoed)
{
    UseEchoingChip();
    m_cable.PowerUp();
    m_cable.WriteEeprom(2, 0x00);
    EXPECT_EQ(m_cable.ReadEeprom(2), 0x02);
    EXPECT_EQ(EepromAt(2), 0xFF);
    // Before Programming Enable a read counts as ignored as well, so the write and the read make
    // two.
    EXPECT_EQ(m_device.IgnoredCount(), 2);
}

TEST_F(TargetDeviceTest, LockBitsGuardTheEepromAsTheyGuardTheFlash)
{
    EnterProgramming();
    ProgramEeprom(1, 0x3C);
    m_cable.Send(kLock1);
    // An EEPROM write can set bits, so 0xFF would replace 0x3C if it got through; 0x00 does the
    // same job for the erased byte at address 2.
    ProgramEeprom(1, 0xFF);
    ProgramEeprom(2, 0x00);
    EXPECT_EQ(EepromAt(1), 0x3C);
    EXPECT_EQ(EepromAt(2), 0xFF);
    EXPECT_EQ(m_cable.ReadEeprom(1), 0x3C) << "lock bit 1 leaves reads alone";

    m_cable.Send(kLock2);
    // One programmed and one erased byte are read, so answering a constant 0xFF would not pass as
    // hiding the contents.
    EXPECT_NE(m_cable.ReadEeprom(1), 0x3C);
    EXPECT_NE(m_cable.ReadEeprom(2), 0xFF);
}

}  // namespace
