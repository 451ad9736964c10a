// Which failure the core reports, and faults of a worn or badly connected
// chip met by the real operations: each either shows as a failure the user
// is told of, or is overcome within the enable's attempts; none passes in
// silence.
#include "CoreTestBench.h"

using Failure = CDeviceProgrammer::Failure;
using simulator::Faults;
using simulator::Memory;
using testing::ElementsAreArray;

namespace {

// The order is also the index into NameOf's table, so a new enumerator needs its name at the same
// position there, and a case in Run.
enum class Operation { Erase, Blank, Program, Verify, Auto, Lock1 };

std::string NameOf(Operation operation)
{
    static const char* const kNames[] = {"Erase", "Blank", "Program", "Verify", "Auto", "Lock1"};
    return kNames[static_cast<int>(operation)];
}

// Lets the parametrized suites name an operation as a value and run it through one call. The
// derived fixtures add WithParamInterface instead of TestWithParam, because testing::Test already
// comes in through this class and a second copy would make the base ambiguous.
class FailureTest : public CoreTestBench {
protected:
    // Hands back the operation's own result, which the tests read as 1 for success and 0 for
    // failure. Program, Verify and Auto take the image from m_image and m_nLastAddress, so
    // LoadImage has to come first.
    int Run(Operation operation)
    {
        switch (operation) {
        case Operation::Erase:
            return m_programmer.Erase();
        case Operation::Blank:
            return m_programmer.Blank();
        case Operation::Program:
            return m_programmer.Program(m_image.data(), m_nLastAddress);
        case Operation::Verify:
            return m_programmer.Verify(m_image.data(), m_nLastAddress);
        case Operation::Auto:
            return m_programmer.Auto(m_image.data(), m_nLastAddress);
        // Leaves the switch for the return below, so that each path yields a value. An enumerator
        // without a case would end there too and run the lock write.
        case Operation::Lock1:
            break;
        }
        return m_programmer.LockBit1();
    }

    // Looks through the whole history of status texts, not only the last one, so an Ok that was
    // later overwritten still fails. An empty history passes.
    void ExpectNothingOk() const
    {
        for (const std::string& strText : m_sink.m_statusTexts)
            EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    }
};

// --- LastFailure

enum class Trouble { None, NoDevice, ProgrammedByte, ErasedDevice, PortClosed };

// The messages are compared as a complete list, so an empty one demands that the user was shown
// nothing, as in the NoPort rows.
struct LastFailureCase {
    const char* pszName;
    Trouble trouble;
    Operation operation;
    Failure failure;
    std::vector<std::string> messages;
};

// With nothing on the cable, MISO floats high: the enable stops after one
// attempt and says so.
const std::string kNothingOnMiso = NotRespondingMessage(CProgrammingLink::EnableResult::MisoUndriven, DefaultCable());

class LastFailureTest : public FailureTest, public testing::WithParamInterface<LastFailureCase> {};

TEST_P(LastFailureTest, NamesTheFailureAndASuccessClearsIt)
{
    const LastFailureCase test = GetParam();
    LoadImage(9);
    // Chip and image agree from here on, so Verify passes unless the trouble below upsets it.
    PresetDevice(ImageBytes());
    switch (test.trouble) {
    case Trouble::None:
        break;
    case Trouble::NoDevice:
        m_machine.PortAt(kLpt1)->Attach(nullptr);
        break;
    case Trouble::ProgrammedByte:
        // Nothing to do: the image preset above is already enough to make the blank check fail.
        break;
    case Trouble::ErasedDevice:
        // Takes the image out of the chip again, so the verify meets bytes that differ.
        PresetDevice({});
        break;
    case Trouble::PortClosed:
        m_port.Close();
        break;
    }
    EXPECT_EQ(Run(test.operation), test.failure == Failure::None ? 1 : 0);
    EXPECT_EQ(m_programmer.LastFailure(), test.failure);
    EXPECT_EQ(m_sink.m_messages, test.messages);

    // Trouble over: the next operation that passes reports no failure.
    m_machine.PortAt(kLpt1)->Attach(&m_device);
    // Only the PortClosed rows get here with the port shut.
    if (!m_port.IsOpen())
        m_port.Open(1);
    // Erase needs neither an image nor particular chip contents, so it can pass after each of the
    // troubles.
    EXPECT_EQ(m_programmer.Erase(), 1);
    EXPECT_EQ(m_programmer.LastFailure(), Failure::None);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LastFailureTest,
    testing::Values(
        LastFailureCase{"None", Trouble::None, Operation::Verify, Failure::None, {}},
        LastFailureCase{"NotResponding", Trouble::NoDevice, Operation::Erase, Failure::NotResponding, {kNothingOnMiso}},
        LastFailureCase{
            "NotRespondingToALockWrite", Trouble::NoDevice, Operation::Lock1, Failure::NotResponding, {kNothingOnMiso}},
        LastFailureCase{"NotBlank", Trouble::ProgrammedByte, Operation::Blank, Failure::NotBlank, {"Not Blank"}},
        LastFailureCase{
            "VerifyError", Trouble::ErasedDevice, Operation::Verify, Failure::VerifyError, {"Verify Error"}},
        LastFailureCase{"NoPort", Trouble::PortClosed, Operation::Erase, Failure::NoPort, {}},
        LastFailureCase{"NoPortForALockWrite", Trouble::PortClosed, Operation::Lock1, Failure::NoPort, {}}),
    [](const auto& info) { return std::string(info.param.pszName); });

// --- faults through the operations

// A flash byte that does not take: programming itself cannot tell, the
// verify must.
class WriteFaultTest : public FailureTest, public testing::WithParamInterface<int> {
protected:
    // The parameter is the flash address whose writes are lost. The fault is in place before the
    // test body starts, so it covers all programming done there.
    WriteFaultTest()
    {
        Faults faults;
        faults.bWritesDontTake = true;
        faults.memory = Memory::Flash;
        faults.nAddress = GetParam();
        m_device.SetFaults(faults);
        LoadImage(9);
    }
};

TEST_P(WriteFaultTest, VerifyReportsTheByteThatDidNotTake)
{
    EXPECT_EQ(m_programmer.Program(m_image.data(), m_nLastAddress), 1);
    // Makes sure the fault really took effect, leaving the byte erased; without that the verify
    // below would have nothing to find.
    ASSERT_EQ(m_device.Flash()[GetParam()], 0xFF);
    StartRecording();
    EXPECT_EQ(m_programmer.Verify(m_image.data(), m_nLastAddress), 0);

    ExpectOnlyMessage("Verify Error");
    EXPECT_EQ(m_programmer.LastFailure(), Failure::VerifyError);
    // The rest of the image was programmed properly, so the first mismatch has to be the faulty
    // address itself.
    EXPECT_EQ(m_programmer.FailedAddress(), static_cast<UINT>(GetParam()));
    EXPECT_EQ(m_programmer.FailedRead(), 0xFF);
    EXPECT_EQ(m_programmer.FailedExpected(), m_image[GetParam()]);
    ExpectNothingOk();
    EXPECT_TRUE(Released());
}

TEST_P(WriteFaultTest, AutoNeverEndsWithVerifyOk)
{
    StartRecording();
    EXPECT_EQ(m_programmer.Auto(m_image.data(), m_nLastAddress), 0);

    ExpectOnlyMessage("Verify Error");
    // ExpectNothingOk would be too strict here, since steps of Auto before the verify may report
    // their own Ok. The text must match the programmer's letter for letter, or this check could
    // never fail; the Auto test further down expects the same text on success.
    EXPECT_THAT(m_sink.m_statusTexts, testing::Not(testing::Contains("Verfify Ok")));
    EXPECT_NE(Status(), "Verfify Ok");
    EXPECT_EQ(m_programmer.LastFailure(), Failure::VerifyError);
    EXPECT_TRUE(Released());
}

// Both ends of the ten-byte image, plus address 1, the high byte of the first flash word.
INSTANTIATE_TEST_SUITE_P(Addresses, WriteFaultTest, testing::Values(0, 1, 9));

// A read bit that comes back flipped: the blank check and the verify both
// read, and both must object.
struct FlippedBitCase {
    int nBit;
    Operation operation;
    const char* pszMessage;
    Failure failure;
};

class FlippedReadBitTest : public FailureTest, public testing::WithParamInterface<FlippedBitCase> {};

TEST_P(FlippedReadBitTest, ReadsNeverPassInSilence)
{
    const FlippedBitCase test = GetParam();
    LoadImage(9);
    // Only Verify needs the image in the chip. Blank and Auto must fail on the flipped bit alone.
    if (test.operation == Operation::Verify)
        PresetDevice(ImageBytes());
    Faults faults;
    faults.nFlippedReadBit = test.nBit;
    faults.memory = Memory::Flash;
    m_device.SetFaults(faults);
    StartRecording();
    EXPECT_EQ(Run(test.operation), 0);

    ExpectOnlyMessage(test.pszMessage);
    EXPECT_EQ(m_programmer.LastFailure(), test.failure);
    // The flip already spoils the first byte read, so no operation gets past address 0.
    EXPECT_EQ(m_programmer.FailedAddress(), 0u);
    // For a blank check expecting 0xFF, bit 7 gives 0xFF ^ 0x80 = 0x7F and bit 0 gives 0xFE.
    EXPECT_EQ(m_programmer.FailedRead(), static_cast<BYTE>(m_programmer.FailedExpected() ^ (1 << test.nBit)));
    // Auto's erase writes and passes; nothing that reads may.
    EXPECT_FALSE(Status().ends_with("Ok")) << Status();
    for (const char* pszDone : {"Blank Ok", "Verfify Ok"})
        EXPECT_THAT(m_sink.m_statusTexts, testing::Not(testing::Contains(pszDone)));
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Bits, FlippedReadBitTest,
                         testing::Values(FlippedBitCase{0, Operation::Blank, "Not Blank", Failure::NotBlank},
                                         FlippedBitCase{7, Operation::Blank, "Not Blank", Failure::NotBlank},
                                         FlippedBitCase{0, Operation::Verify, "Verify Error", Failure::VerifyError},
                                         FlippedBitCase{7, Operation::Verify, "Verify Error", Failure::VerifyError},
                                         FlippedBitCase{3, Operation::Auto, "Not Blank", Failure::NotBlank}),
                         [](const auto& info) {
                             // The bit number keeps the names unique, as Blank and Verify each
                             // appear twice.
                             return NameOf(info.param.operation) + "_Bit" + std::to_string(info.param.nBit);
                         });

// A device that misses the echo every other time: the retry pulse brings
// it back in step, so the second attempt of every enable succeeds.
class EveryOtherEchoTest : public FailureTest, public testing::WithParamInterface<Operation> {};

TEST_P(EveryOtherEchoTest, OperationStillSucceedsOnTheSecondAttempt)
{
    LoadImage(9);
    if (GetParam() == Operation::Verify)
        PresetDevice(ImageBytes());
    Faults faults;
    faults.bEchoEveryOtherTime = true;
    m_device.SetFaults(faults);
    StartRecording();
    EXPECT_EQ(Run(GetParam()), 1);

    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(m_programmer.LastFailure(), Failure::None);
    EXPECT_TRUE(Status().ends_with("Ok")) << Status();
    // MISO never moved: a RESET pulse, then the stepped frame in step.
    std::vector<int> expected = EnableAttemptBits(2, false);
    const std::vector<int> signature = EnableAndSignatureBits();
    // The two attempts are already in the list, so the enable frame that opens the signature
    // sequence is skipped and only the bits after it are added.
    expected.insert(expected.end(), signature.begin() + kBitsPerInstruction, signature.end());
    const std::vector<int> clocked = Lines().clockedBits;
    // Guards the iterator arithmetic below, which would run past the end of a shorter recording.
    // Only this common beginning is compared, because what follows depends on the operation.
    ASSERT_GE(clocked.size(), expected.size());
    EXPECT_THAT(std::vector<int>(clocked.begin(), clocked.begin() + expected.size()), ElementsAreArray(expected));
    EXPECT_TRUE(Released());
}

// Goes beyond the result and status by comparing all 100 bytes in the chip, addresses 0 to 99,
// with the image.
TEST_F(FailureTest, EveryOtherEchoStillLetsAutoProgramTheDevice)
{
    LoadImage(99);
    Faults faults;
    faults.bEchoEveryOtherTime = true;
    m_device.SetFaults(faults);
    StartRecording();
    EXPECT_EQ(m_programmer.Auto(m_image.data(), m_nLastAddress), 1);

    EXPECT_TRUE(m_sink.m_messages.empty());
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_EQ(DeviceBytes(100), ImageBytes());
}

INSTANTIATE_TEST_SUITE_P(Operations, EveryOtherEchoTest,
                         testing::Values(Operation::Erase, Operation::Blank, Operation::Program, Operation::Verify,
                                         Operation::Lock1),
                         [](const auto& info) { return NameOf(info.param); });

}  // namespace
