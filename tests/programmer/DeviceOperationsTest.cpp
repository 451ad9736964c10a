// The device operations of the core on the simulated target: waits, status
// texts, progress percentages, the bar, the device's memory afterwards,
// failures, and what happens when no device answers or no port is open.
#include "CoreTestBench.h"

#include <numeric>

using simulator::Instruction;
using simulator::LockState;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// A device operation under a name, so that tables of cases can pair it with expected results. The
// shared signature always carries the image and its end index; operations that need neither leave
// those parameters unnamed. The lambdas below capture nothing, which is what lets them convert to
// the plain function pointer.
struct Operation {
    const char* pszName;
    int (*pfnRun)(CDeviceProgrammer&, const BYTE* pImage, UINT nLastAddress);
};

const Operation kErase{"Erase", [](CDeviceProgrammer& programmer, const BYTE*, UINT) { return programmer.Erase(); }};
const Operation kBlank{"Blank", [](CDeviceProgrammer& programmer, const BYTE*, UINT) { return programmer.Blank(); }};
const Operation kProgram{"Program", [](CDeviceProgrammer& programmer, const BYTE* pImage, UINT nLast) {
                             return programmer.Program(pImage, nLast);
                         }};
const Operation kVerify{"Verify", [](CDeviceProgrammer& programmer, const BYTE* pImage, UINT nLast) {
                            return programmer.Verify(pImage, nLast);
                        }};
const Operation kAuto{"Auto", [](CDeviceProgrammer& programmer, const BYTE* pImage, UINT nLast) {
                          return programmer.Auto(pImage, nLast);
                      }};
const Operation kLock1{"Lock1", [](CDeviceProgrammer& programmer, const BYTE*, UINT) { return programmer.LockBit1(); }};
const Operation kLock2{"Lock2", [](CDeviceProgrammer& programmer, const BYTE*, UINT) { return programmer.LockBit2(); }};

std::vector<BYTE> Erased(size_t nCount) { return std::vector<BYTE>(nCount, 0xFF); }

class DeviceOperationsTest : public CoreTestBench {
protected:
    // Runs an operation on the bench's own image, so LoadImage must come first wherever the
    // content or the end index matters. Without it the operation gets zeros and end index 0, which
    // is enough for the lock writes.
    int Run(const Operation& operation) { return operation.pfnRun(m_programmer, m_image.data(), m_nLastAddress); }
};

// --- waits

struct ScheduleCase {
    // The expected sleeps are these units times the byte delay: the 10 of Erase means one sleep of
    // 10 at factor 1 and one of 100 at factor 10. An empty list means that no sleep follows the
    // power-up.
    Operation operation;
    // The sleeps after the power-up's four, per unit of byte delay.
    std::vector<DWORD> afterPowerUp;
};

class ScheduleTest : public DeviceOperationsTest,
                     public testing::WithParamInterface<std::tuple<ScheduleCase, UINT, UINT>> {};

TEST_P(ScheduleTest, SleepsAreExactlyThePrescribedWaitsAllBeforeTheRelease)
{
    // The log needs the bench's device and clock, but it goes on the cable only after the device
    // has its preset content. The link was built before these factors are set, so the test relies
    // on it seeing later changes to the two members.
    const auto& [test, nDelayByte, nDelayBit] = GetParam();
    LineLog log(m_device, m_machine);
    m_nDelayBit = nDelayBit;
    m_nDelayByte = nDelayByte;
    // End index 3 makes four bytes, 0x11, 0x18, 0x1F and 0x26, which is why Program has four waits
    // of 4 units in the table. None of them is 0xFF, so the blank check fails at index 0 and its
    // list stays empty.
    LoadImage(3);
    // Programmed like the image: verify passes and blank check stops at
    // the first byte.
    PresetDevice(ImageBytes());
    m_machine.PortAt(kLpt1)->Attach(&log);
    // Taken before the run, so that the release time can be checked as an absolute moment on the
    // virtual clock.
    const DWORD dwStart = m_machine.Now();
    StartRecording();
    Run(test.operation);

    std::vector<DWORD> expected = PowerUpSleeps(nDelayByte);
    for (DWORD dwUnits : test.afterPowerUp)
        expected.push_back(dwUnits * nDelayByte);
    EXPECT_EQ(m_machine.Sleeps(), expected);
    // Until the chip is known, Programming Enable and the three signature
    // reads clock at the safe phase in real time, whatever the Bit factor.
    const DWORD dwFirstContact = 4 * 32 * 2 * CProgrammingLink::kDefaultSckPhaseNs / 1000000;
    // Four frames of 32 bits with two phases each are 256 phases; their nanoseconds divided by
    // 1000000 give whole milliseconds. The sum has no term for the Bit factor, so the runs with
    // factor 10 must release the device at the same moment as those with factor 1.
    EXPECT_EQ(log.ReleasedAt(), dwStart + std::accumulate(expected.begin(), expected.end(), DWORD{0}) + dwFirstContact);
    // A wait follows its instruction, not precedes it.
    const DWORD dwTrailing = test.afterPowerUp.empty() ? 0 : test.afterPowerUp.back() * nDelayByte;
    // The gap between the last clock and the release must equal the operation's last wait: 10 for
    // Erase at byte delay 1, 1000 for a lock write at byte delay 10. For Blank and Verify, which
    // have no wait of their own, the release falls on the same clock reading as the last clock.
    EXPECT_EQ(log.ReleasedAt() - log.LastClockAt(), dwTrailing);
    EXPECT_TRUE(Released());
}

// Six operations, two byte delays and two bit delays make 24 runs. Auto is left to its own test,
// because it powers up once per stage and does not fit a list that follows a single power-up.
INSTANTIATE_TEST_SUITE_P(Operations, ScheduleTest,
                         testing::Combine(testing::Values(ScheduleCase{kErase, {10}}, ScheduleCase{kBlank, {}},
                                                          ScheduleCase{kProgram, {4, 4, 4, 4}},
                                                          ScheduleCase{kVerify, {}}, ScheduleCase{kLock1, {100}},
                                                          ScheduleCase{kLock2, {100}}),
                                          testing::Values(1u, 10u), testing::Values(1u, 10u)),
                         [](const auto& info) {
                             // Both delays have to be in the name, as in Erase_Byte1_Bit10:
                             // GoogleTest requires the names within a suite to be unique.
                             return std::string(std::get<0>(info.param).operation.pszName) + "_Byte" +
                                    std::to_string(std::get<1>(info.param)) + "_Bit" +
                                    std::to_string(std::get<2>(info.param));
                         });

// --- blank check

TEST_F(DeviceOperationsTest, BlankCheckOfAnErasedDeviceReadsEveryByteAndCountsTo93)
{
    // Blank check covers the device, whatever image there is.
    LoadImage(5);
    StartRecording();
    EXPECT_EQ(m_programmer.Blank(), 1);

    // The sink drops a text that repeats the one before it, so each percentage is listed once
    // although many reads share it. The count ends at 93 and "Blank Ok" follows directly.
    std::vector<std::string> expected = {"Blank Check"};
    for (int n = 0; n <= 93; ++n)
        expected.push_back("Blank Check " + std::to_string(n) + "%");
    expected.push_back("Blank Ok");
    EXPECT_EQ(m_sink.m_statusTexts, expected);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), simulator::TargetDevice::kFlashBytes);
    EXPECT_EQ(m_device.IgnoredCount(), 0);
    // The bar counts words, not bytes: 2048 reads move it 1024 steps.
    ExpectBar(1024, 1024);
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_TRUE(Released());
}

// The read count is the index plus one, because reading starts at 0 and ends with the programmed
// byte. The status is the text left standing at the failure, with no percentage yet when the byte
// is in the first word.
struct NotBlankCase {
    int nIndex;  // the one programmed byte
    int nReads;
    const char* pszStatus;
};

class NotBlankTest : public DeviceOperationsTest, public testing::WithParamInterface<NotBlankCase> {};

TEST_P(NotBlankTest, StopsAtTheFirstProgrammedByte)
{
    const NotBlankCase test = GetParam();
    std::vector<BYTE> flash = Erased(simulator::TargetDevice::kFlashBytes);
    // 0x7F has a single bit cleared, so one programmed bit must be enough to make the byte count
    // as not blank.
    flash[test.nIndex] = 0x7F;
    PresetDevice(flash);
    StartRecording();
    EXPECT_EQ(m_programmer.Blank(), 0);

    ExpectOnlyMessage("Not Blank");
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), test.nReads);
    EXPECT_EQ(Status(), test.pszStatus);
    EXPECT_NE(m_sink.m_statusTexts.back(), "Blank Ok");
    // The failure is also kept as data: its kind, the address, the byte read and the byte
    // expected. A change to the message text alone leaves these checks standing.
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::NotBlank);
    EXPECT_EQ(m_programmer.FailedAddress(), static_cast<UINT>(test.nIndex));
    EXPECT_EQ(m_programmer.FailedRead(), 0x7F);
    EXPECT_EQ(m_programmer.FailedExpected(), 0xFF);
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Bytes, NotBlankTest,
                         testing::Values(NotBlankCase{1, 2, "Blank Check"}, NotBlankCase{0, 1, "Blank Check"},
                                         NotBlankCase{100, 101, "Blank Check 4%"},
                                         NotBlankCase{2047, 2048, "Blank Check 92%"}));

// --- program and verify

struct RangeCase {
    // The end index is the last address, not a length. An even one is rounded up to a whole word,
    // so 4 writes six bytes and 0 writes two.
    UINT nLastAddress;
    // This can exceed 100, because the percentage is measured against the end index while the
    // bytes run on to the end of the word. With end index 4, six bytes at 25% apart give 0 to 125.
    int nLastPercent;
    // Every percentage shown, where the case pins them all down.
    std::vector<int> percentages;
};

class ProgramVerifyTest : public DeviceOperationsTest, public testing::WithParamInterface<RangeCase> {};

TEST_P(ProgramVerifyTest, WritesWholeWordsUpToTheEndIndexThenVerifiesThem)
{
    const RangeCase test = GetParam();
    LoadImage(test.nLastAddress);
    // Copied once as the reference for both halves of the test; its size, already rounded up to
    // whole words, gives the expected writes, waits and reads.
    const std::vector<BYTE> image = ImageBytes();
    const size_t nBytes = image.size();
    StartRecording();
    EXPECT_EQ(m_programmer.Program(m_image.data(), m_nLastAddress), 1);

    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), static_cast<int>(nBytes));
    EXPECT_EQ(DeviceBytes(nBytes), image);
    // Everything above the last written word must still be erased. With end index 2047 both sides
    // are empty and the check passes trivially.
    EXPECT_EQ(std::vector<BYTE>(m_device.Flash().begin() + nBytes, m_device.Flash().end()),
              Erased(simulator::TargetDevice::kFlashBytes - nBytes));
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    // One wait of 4 units per byte, not per word, at the bench's byte delay of 1.
    sleeps.insert(sleeps.end(), nBytes, 4);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    const std::vector<int> programmed = Percentages("Program Flash");
    // The two extra texts are the start text and the final "Ok", neither of which ends in a
    // percent sign, so Percentages skips them.
    ASSERT_EQ(programmed.size() + 2, m_sink.m_statusTexts.size()) << "no other texts";
    EXPECT_EQ(m_sink.m_statusTexts.front(), "Program Flash");
    EXPECT_EQ(m_sink.m_statusTexts.back(), "Program Flash Ok");
    EXPECT_EQ(programmed.front(), 0);
    EXPECT_EQ(programmed.back(), test.nLastPercent);
    EXPECT_TRUE(std::is_sorted(programmed.begin(), programmed.end()));
    // An empty list means that the case fixes only the last percentage, not that no percentage is
    // shown.
    if (!test.percentages.empty()) {
        EXPECT_EQ(programmed, test.percentages);
    }
    // The write loop steps past the bar's end.
    ExpectBar(static_cast<int>(test.nLastAddress), static_cast<int>(nBytes));

    StartRecording();
    EXPECT_EQ(m_programmer.Verify(m_image.data(), m_nLastAddress), 1);
    // StartRecording clears the machine's and the sink's records but not the device's counts. The
    // total therefore covers the Program before it as well, and equality shows that Program read
    // no flash back.
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), static_cast<int>(nBytes));
    EXPECT_EQ(m_sink.m_statusTexts.front(), "Verfy Flash");
    EXPECT_EQ(m_sink.m_statusTexts.back(), "Verfify Ok");
    // Verify must show the same numbers as Program did for the same range, under its own prefix.
    // The prefix is a different string from the start text checked above.
    EXPECT_EQ(Percentages("Verify Flash"), programmed);
    // Verify sets the bar's end one higher than Program. With end index 4 that is 5 instead of 4,
    // and position 6 passes both; with 2047 the bar stops exactly at 2048.
    ExpectBar(static_cast<int>(test.nLastAddress) + 1, static_cast<int>(nBytes));
    EXPECT_EQ(m_machine.Sleeps(), PowerUpSleeps(1));
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::None);
    EXPECT_TRUE(Released());
}

std::vector<int> ZeroTo(int nLast)
{
    // One more element than the argument, because both ends are included: ZeroTo(100) holds 101
    // numbers.
    std::vector<int> numbers(nLast + 1);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

INSTANTIATE_TEST_SUITE_P(EndIndices, ProgramVerifyTest,
                         testing::Values(RangeCase{2047, 100, ZeroTo(100)}, RangeCase{511, 99, {}},
                                         RangeCase{4, 125, {0, 25, 50, 75, 100, 125}},
                                         RangeCase{2, 150, {0, 50, 100, 150}},
                                         // Nothing past index 0: no division by zero.
                                         RangeCase{0, 100, {0, 100}}),
                         [](const auto& info) { return "Last" + std::to_string(info.param.nLastAddress); });

TEST_F(DeviceOperationsTest, ProgramWritesTheGapBelowTheEndIndexAsZero)
{
    LoadImage(4);
    // Makes sure that index 5 lies in the gap. If LoadImage filled it, the zero found in the
    // device below would not show where it came from.
    ASSERT_EQ(m_image[5], 0x00);
    m_programmer.Program(m_image.data(), m_nLastAddress);
    EXPECT_EQ(m_device.Flash()[5], 0x00);
    EXPECT_EQ(m_device.Flash()[6], 0xFF);
}

struct MismatchCase {
    UINT nLastAddress;
    int nIndex;
    const char* pszStatus;
};

class VerifyMismatchTest : public DeviceOperationsTest, public testing::WithParamInterface<MismatchCase> {};

TEST_P(VerifyMismatchTest, StopsAtTheFirstDifferentByte)
{
    const MismatchCase test = GetParam();
    LoadImage(test.nLastAddress);
    std::vector<BYTE> flash = ImageBytes();
    // Flipping a bit makes the byte differ whatever value the image has there, which writing a
    // fixed value would not guarantee.
    flash[test.nIndex] ^= 0x80;
    PresetDevice(flash);
    StartRecording();
    EXPECT_EQ(m_programmer.Verify(m_image.data(), m_nLastAddress), 0);

    ExpectOnlyMessage("Verify Error");
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), test.nIndex + 1);
    EXPECT_EQ(Status(), test.pszStatus);
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::VerifyError);
    EXPECT_EQ(m_programmer.FailedAddress(), static_cast<UINT>(test.nIndex));
    EXPECT_EQ(m_programmer.FailedRead(), flash[test.nIndex]);
    EXPECT_EQ(m_programmer.FailedExpected(), m_image[test.nIndex]);
    EXPECT_TRUE(Released());
}

// Byte 41 is chosen at a percentage boundary: 40 of 2047 is 1.95%, 41 is 2.003%. The status still
// says 1%, so the failing byte's own percentage is not shown. A failure at index 0 leaves the
// start text without a percentage.
INSTANTIATE_TEST_SUITE_P(Bytes, VerifyMismatchTest,
                         testing::Values(MismatchCase{5, 0, "Verfy Flash"}, MismatchCase{2047, 41, "Verify Flash 1%"}));

// --- auto

TEST_F(DeviceOperationsTest, AutoErasesAnyDeviceAndLeavesTheImageInIt)
{
    std::vector<BYTE> junk(simulator::TargetDevice::kFlashBytes);
    for (size_t n = 0; n < junk.size(); ++n)
        junk[n] = static_cast<BYTE>(n * 13);
    // The lock byte 0x00 replaces the default 0x06, so the device starts with its lock bits
    // programmed. Only then does the Unlocked check below prove that the erase cleared them.
    PresetDevice(junk, 0x00);
    LoadImage(2047, 0x35);
    StartRecording();
    EXPECT_EQ(m_programmer.Auto(m_image.data(), m_nLastAddress), 1);

    EXPECT_EQ(DeviceBytes(simulator::TargetDevice::kFlashBytes), ImageBytes());
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
    EXPECT_EQ(m_sink.m_statusTexts.back(), "Verfify Ok");
    for (const char* pszDone : {"Erase Ok", "Blank Ok", "Program Flash Ok"})
        EXPECT_THAT(m_sink.m_statusTexts, testing::Contains(pszDone));
    // Each of the four stages powers the device up again. The list is four steps and the erase
    // wait of 10, four steps each for the blank check and for Program, a wait of 4 per flash byte,
    // and four last steps for Verify.
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(10);
    for (int n = 0; n < 2; ++n)
        sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    sleeps.insert(sleeps.end(), simulator::TargetDevice::kFlashBytes, 4);
    sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(m_sink.m_messages.empty());
}

TEST_F(DeviceOperationsTest, AutoStopsWhenTheDeviceStaysNotBlankAfterTheErase)
{
    // The device is still erasing when the blank check comes: a chip that
    // echoes what it does not obey answers the first read with its own
    // address byte.
    m_device.SetLatitude({simulator::OpenBits::Echo, simulator::OpenBits::Echo, 1});
    // The erase must outlast both the wait after it and the next power-up, otherwise the blank
    // check would find an erased chip and Auto would go on.
    m_device.SetEraseTime(60000);
    LoadImage(9);
    StartRecording();
    EXPECT_EQ(m_programmer.Auto(m_image.data(), m_nLastAddress), 0);

    EXPECT_EQ(m_device.SeenCount(Instruction::ChipErase), 1);
    ExpectOnlyMessage("Not Blank");
    EXPECT_EQ(Status(), "Blank Check");
    EXPECT_EQ(m_device.SeenCount(Instruction::WriteFlash), 0);
    EXPECT_EQ(m_device.SeenCount(Instruction::ReadFlash), 1);
    // Two power-ups, one for the erase and one for the blank check. A third would mean that Auto
    // had gone on to Program after the failure.
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(10);
    sleeps.insert(sleeps.end(), 4, kPowerUpStep);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(Released());
}

// --- lock bits

struct LockCase {
    Operation operation;
    LockState state;
    // The second byte of the lock instruction, sent after 0xAC. The two levels differ in this byte
    // alone: 0xE4 or 0xE0, followed by two zero bytes.
    BYTE byLockCode;
    const char* pszStart;
    // Whether the image in the device still verifies afterwards.
    bool bVerifies;
};

class LockTest : public DeviceOperationsTest, public testing::WithParamInterface<LockCase> {};

TEST_P(LockTest, WritesItsLockInstructionOnThePortOpen)
{
    const LockCase test = GetParam();
    StartRecording();
    EXPECT_EQ(Run(test.operation), 1);

    EXPECT_EQ(m_device.Lock(), test.state);
    // The whole traffic is compared bit by bit, so a second lock write or a read afterwards would
    // fail the test. The lock instruction must be the last 32 bits.
    std::vector<int> bits = EnableAndSignatureBits();
    Append(bits, BitsOf({0xAC, test.byLockCode, 0x00, 0x00}));
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(bits));
    EXPECT_THAT(m_sink.m_statusTexts, ElementsAre(test.pszStart, std::string(test.pszStart) + " Ok"));
    ExpectBar(1, 1);
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    sleeps.push_back(100);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(m_sink.m_messages.empty());
    // The lock writes take the port as it is: they never ask for it.
    EXPECT_EQ(m_sink.m_nOpenPortCalls, 0);
    EXPECT_TRUE(Released());
}

TEST_P(LockTest, LockedDeviceKeepsItsFlashAndHidesItAsTheLevelSays)
{
    const LockCase test = GetParam();
    LoadImage(63, 0x21);
    ASSERT_EQ(m_programmer.Auto(m_image.data(), m_nLastAddress), 1);
    // Copied before the next LoadImage overwrites the bench's image, since the device is compared
    // with this content after the second Program.
    const std::vector<BYTE> first = ImageBytes();
    ASSERT_EQ(DeviceBytes(first.size()), first);
    ASSERT_EQ(Run(test.operation), 1);
    ASSERT_EQ(m_device.Lock(), test.state);

    // Read-protected, it answers 00 01 02 for its signature: the failed
    // verify is followed by the lock it shows.
    const std::string strLocked =
        "The AT90S2313 is locked (LB1, LB2 programmed): it takes no writes and shows none "
        "of its memory until it is erased. Erase it first: Erase clears the lock bits along "
        "with the flash.";
    const std::vector<std::string> verified =
        test.bVerifies ? std::vector<std::string>{} : std::vector<std::string>{"Verify Error", strLocked};
    m_sink.ClearRecords();
    EXPECT_EQ(m_programmer.Verify(m_image.data(), m_nLastAddress), test.bVerifies ? 1 : 0);
    EXPECT_EQ(m_sink.m_messages, verified);

    // The new seed makes all 64 bytes differ from the first image, so any byte that got through
    // the lock would show up in the comparison.
    LoadImage(63, 0x42);
    m_sink.ClearRecords();
    m_programmer.Program(m_image.data(), m_nLastAddress);
    EXPECT_EQ(DeviceBytes(first.size()), first);
    // At the first lock level Program reports nothing although the flash did not change, because
    // it reads nothing back. The Verify that follows is what reveals it.
    const std::vector<std::string> refused =
        test.bVerifies ? std::vector<std::string>{} : std::vector<std::string>{strLocked};
    EXPECT_EQ(m_sink.m_messages, refused);
    m_sink.ClearRecords();
    // Fails at both levels for different reasons: the first still shows the old image, the second
    // hides the flash. Only the front message is compared because the second level adds the lock
    // text after it.
    EXPECT_EQ(m_programmer.Verify(m_image.data(), m_nLastAddress), 0);
    EXPECT_EQ(m_sink.m_messages.front(), "Verify Error");
}

INSTANTIATE_TEST_SUITE_P(Levels, LockTest,
                         testing::Values(LockCase{kLock1, LockState::ProgrammingDisabled, 0xE4, "Lock 1 Bit", true},
                                         LockCase{kLock2, LockState::VerificationDisabled, 0xE0, "Lock 2 Bit", false}),
                         [](const auto& info) { return std::string(info.param.operation.pszName); });

// --- no answer from the device

enum class Silence { Detached, Unpowered, MisoLow };

std::string NameOf(Silence silence)
{
    switch (silence) {
    case Silence::Detached:
        return "Detached";
    case Silence::Unpowered:
        return "Unpowered";
    case Silence::MisoLow:
        return "MisoLow";
    }
    // Reached by no listed value; it gives the function a result on the path after the switch,
    // which has no default.
    return {};
}

// The status is empty for Program because it shows no text until the chip has answered. Auto shows
// "Erase", the stage it stops in.
struct SilentCase {
    Operation operation;
    // The status text the operation had set before programming enable.
    const char* pszStatus;
};

class NotRespondingTest : public DeviceOperationsTest,
                          public testing::WithParamInterface<std::tuple<SilentCase, Silence>> {};

TEST_P(NotRespondingTest, EnableGivesUpAsMisoShowsAndTheOperationStops)
{
    const auto& [test, silence] = GetParam();
    // Declared outside the switch because the port keeps using the attached cable while the
    // operation runs.
    FixedMisoCable stuckLow(false);
    LoadImage(9);
    switch (silence) {
    case Silence::Detached:
        m_machine.PortAt(kLpt1)->Attach(nullptr);
        break;
    case Silence::Unpowered:
        m_device.SetPowered(false);
        break;
    case Silence::MisoLow:
        m_machine.PortAt(kLpt1)->Attach(&stuckLow);
        break;
    }
    StartRecording();
    EXPECT_EQ(Run(test.operation), 0);

    // MISO at one level through an attempt, a RESET pulse and the next:
    // nothing that is there answers, and no shifted frame follows.
    const bool bFloating = silence != Silence::MisoLow;
    const CProgrammingLink::EnableResult result =
        bFloating ? CProgrammingLink::EnableResult::MisoUndriven : CProgrammingLink::EnableResult::MisoStuckLow;
    ExpectOnlyMessage(NotRespondingMessage(result, DefaultCable()));
    // Stops the test here if the count is wrong, since the next checks index the first message.
    ASSERT_EQ(m_sink.m_messages.size(), 1u);
    EXPECT_TRUE(m_sink.m_messages[0].starts_with("Device not responding\n")) << m_sink.m_messages[0];
    EXPECT_NE(m_sink.m_messages[0].find(bFloating ? "high" : "low"), std::string::npos) << m_sink.m_messages[0];
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::NotResponding);
    // A RESET pulse and its wait between the attempts; then one more, and
    // the signature reads that tell a part which never echoes: nothing but
    // reads after the enable.
    const int nAttempts = 2;
    std::vector<int> expected = EnableAttemptBits(nAttempts, false);
    Append(expected, EnableAndSignatureBits());
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(expected)) << "nothing but reads after the enable";
    const std::vector<DWORD> sleeps = m_machine.Sleeps();
    // Two waits because there are three enables in all: the two attempts and the final one before
    // the signature reads. With the four power-up sleeps that makes six.
    ASSERT_EQ(sleeps.size(), PowerUpSleeps(1).size() + nAttempts) << "one power-up, and a reset wait per retry";
    EXPECT_EQ(std::vector<DWORD>(sleeps.begin(), sleeps.begin() + 4), PowerUpSleeps(1));
    for (size_t n = 4; n < sleeps.size(); ++n)
        EXPECT_GE(sleeps[n], 20u) << "the chip's reset wait";
    EXPECT_EQ(Status(), test.pszStatus);
    for (const std::string& strText : m_sink.m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Operations, NotRespondingTest,
                         testing::Combine(testing::Values(SilentCase{kErase, "Erase"},
                                                          SilentCase{kBlank, "Blank Check"}, SilentCase{kProgram, ""},
                                                          SilentCase{kVerify, "Verfy Flash"},
                                                          SilentCase{kAuto, "Erase"}, SilentCase{kLock1, "Lock 1 Bit"},
                                                          SilentCase{kLock2, "Lock 2 Bit"}),
                                          testing::Values(Silence::Detached, Silence::Unpowered, Silence::MisoLow)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).operation.pszName) + "_" +
                                    NameOf(std::get<1>(info.param));
                         });

// --- no port open

struct NoPortCase {
    // The lock writes are the cases that do not ask for a port but report that none is open. Auto
    // asks once, not once per stage, because it stops at its first.
    Operation operation;
    // How often the operation asks for the port, and how often it says
    // that none is open.
    int nOpenPortCalls;
    int nNoPortOpenCalls;
};

class NoPortTest : public DeviceOperationsTest, public testing::WithParamInterface<NoPortCase> {};

TEST_P(NoPortTest, TouchesNoRegister)
{
    const NoPortCase test = GetParam();
    // The bench opened the port in its constructor. No hook is set here, so the sink merely counts
    // the request and the port stays closed. Recording starts after the close, which keeps the
    // close itself out of the access check.
    m_port.Close();
    LoadImage(9);
    StartRecording();
    EXPECT_EQ(Run(test.operation), 0);

    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
    EXPECT_EQ(m_sink.m_nOpenPortCalls, test.nOpenPortCalls);
    EXPECT_EQ(m_sink.m_nNoPortOpenCalls, test.nNoPortOpenCalls);
    EXPECT_TRUE(m_sink.m_messages.empty());
    for (const std::string& strText : m_sink.m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::NoPort);
    EXPECT_FALSE(m_port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Operations, NoPortTest,
                         testing::Values(NoPortCase{kErase, 1, 0}, NoPortCase{kBlank, 1, 0}, NoPortCase{kProgram, 1, 0},
                                         NoPortCase{kVerify, 1, 0}, NoPortCase{kAuto, 1, 0}, NoPortCase{kLock1, 0, 1},
                                         NoPortCase{kLock2, 0, 1}),
                         [](const auto& info) { return std::string(info.param.operation.pszName); });

// The window opens the port its settings name when asked; the operation
// then runs on that port.
class PortOpenedOnRequestTest : public DeviceOperationsTest, public testing::WithParamInterface<Operation> {};

TEST_P(PortOpenedOnRequestTest, OperationRunsOnThePortTheHookOpened)
{
    m_port.Close();
    // The hook may be called more than once in a run, as the check for at least one call allows,
    // so it opens the port only while it is closed.
    m_sink.m_onOpenPort = [this] {
        if (!m_port.IsOpen())
            m_port.Open(1);
    };
    LoadImage(9);
    StartRecording();
    EXPECT_EQ(Run(GetParam()), 1);
    EXPECT_GE(m_sink.m_nOpenPortCalls, 1);
    EXPECT_FALSE(Lines().clockedBits.empty());
    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(m_programmer.LastFailure(), CDeviceProgrammer::Failure::None);
}

// Verify is not listed because the device starts erased and would not match the image, so it could
// not return 1. The lock writes are absent because they do not ask for the port.
INSTANTIATE_TEST_SUITE_P(Operations, PortOpenedOnRequestTest, testing::Values(kErase, kBlank, kProgram, kAuto),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(DeviceOperationsTest, LockWriteDoesNotAskForThePortAndFindsNone)
{
    m_port.Close();
    // This hook would open the port if it were called, so the missing port is the result of not
    // asking and not of a failed open.
    m_sink.m_onOpenPort = [this] {
        if (!m_port.IsOpen())
            m_port.Open(1);
    };
    StartRecording();
    EXPECT_EQ(m_programmer.LockBit1(), 0);
    EXPECT_EQ(m_sink.m_nOpenPortCalls, 0);
    EXPECT_EQ(m_sink.m_nNoPortOpenCalls, 1);
    EXPECT_TRUE(m_machine.Accesses().empty());
    // The device is still on the cable, so its unchanged lock state confirms from the far end that
    // no instruction arrived.
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
}

}  // namespace
