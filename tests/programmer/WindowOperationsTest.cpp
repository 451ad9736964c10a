// The window around the device operations: the lock radio buttons, the
// port its settings open (and the lock write's use of the port opened
// last), the first-run notice when no port is chosen, and the core's
// messages shown as boxes the window owns.
#include "ProgrammerTestBench.h"

using simulator::LockState;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Drives the dialog by clicking its buttons or calling its handlers, then checks what reached the
// simulated port and chip, the sleeps, the status texts and the message boxes. A test opens the
// dialog, brings it and the chip to a starting state and then clears or restarts the recording, so
// that the expectations see one operation alone. Operations are kept as a name with a function,
// which lets the parameterized suites run one body over several handlers and build readable test
// names. The fixture adds nothing to its base beyond a suite name.
class WindowOperationsTest : public ProgrammerTestBench {};

// What the window says when nothing drives MISO on its default cable.
const std::string kNothingOnMiso = NotRespondingMessage(CProgrammingLink::EnableResult::MisoUndriven, DefaultCable());

// The lambdas below capture nothing, so they convert to a plain function pointer. The name becomes
// part of a test name, so it must stay within letters, digits and underscores.
struct Operation {
    const char* pszName;
    void (*pfnRun)(CQuorixDlg&);
};

const Operation kErase{"Erase", [](CQuorixDlg& dlg) { dlg.OnErase(); }};
const Operation kBlank{"Blank", [](CQuorixDlg& dlg) { dlg.OnBlank(); }};
const Operation kProgram{"Program", [](CQuorixDlg& dlg) { dlg.OnProgram(); }};
const Operation kVerify{"Verify", [](CQuorixDlg& dlg) { dlg.OnVerify(); }};
const Operation kAuto{"Auto", [](CQuorixDlg& dlg) { dlg.OnAuto(); }};
// Calls the write itself, so no radio has to be ticked first, as a click on IDC_LOCKBIT would
// need.
const Operation kLock1{"Lock1", [](CQuorixDlg& dlg) { dlg.LockBit1(); }};
const Operation kLock2{"Lock2", [](CQuorixDlg& dlg) { dlg.LockBit2(); }};

// --- lock radio buttons

struct LockRadioCase {
    int nRadio;
    LockState state;
    // Second byte of the lock instruction: 0xE4 gives AC E4 00 00 on the wire.
    BYTE byLockCode;
    // Status text when the write begins; the closing text is the same with " Ok" added.
    const char* pszStart;
};

class LockRadioTest : public WindowOperationsTest, public testing::WithParamInterface<LockRadioCase> {};

TEST_P(LockRadioTest, TickedRadioChoosesTheLockWrite)
{
    const LockRadioCase test = GetParam();
    Open();
    // Ticked before the recording starts, so the lists below hold the lock write alone.
    Button(test.nRadio)->click();
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    EXPECT_EQ(m_device.Lock(), test.state);
    std::vector<int> bits = EnableAndSignatureBits();
    Append(bits, BitsOf({0xAC, test.byLockCode, 0x00, 0x00}));
    // Compared bit for bit, so a repeated enable or a stray instruction after the lock write fails
    // the test too.
    EXPECT_THAT(Lines().clockedBits, ElementsAreArray(bits));
    EXPECT_THAT(m_statusTexts, ElementsAre(test.pszStart, std::string(test.pszStart) + " Ok"));
    std::vector<DWORD> sleeps = PowerUpSleeps(1);
    // The one wait beyond the power-up is the 100 that comes last.
    sleeps.push_back(100);
    EXPECT_EQ(m_machine.Sleeps(), sleeps);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(Released());
}

INSTANTIATE_TEST_SUITE_P(Radios, LockRadioTest,
                         testing::Values(LockRadioCase{IDC_LOCK1, LockState::ProgrammingDisabled, 0xE4, "Lock 1 Bit"},
                                         LockRadioCase{IDC_LOCK2, LockState::VerificationDisabled, 0xE0, "Lock 2 Bit"}),
                         [](const auto& info) { return info.param.nRadio == IDC_LOCK1 ? "Lock1" : "Lock2"; });

TEST_F(WindowOperationsTest, LockBitWithNoRadioTickedOnlySaysSo)
{
    CQuorixDlg& dlg = Open();
    // With a radio already ticked the click would write a lock, and the test would prove nothing.
    ASSERT_FALSE(dlg.IsDlgButtonChecked(IDC_LOCK1) || dlg.IsDlgButtonChecked(IDC_LOCK2));
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    ExpectOnlyMessage("No select Lock bit");
    // The choice is checked before the port is touched, so not even the power-up sequence runs.
    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
    EXPECT_TRUE(m_statusTexts.empty());
}

// --- the port the settings open

TEST_F(WindowOperationsTest, LockWriteGoesToThePortOpenedLastNotToANewSetting)
{
    CQuorixDlg& dlg = Open();
    // Changes the setting while LPT1 stays open; the lock write does not reopen the port, so it
    // still goes to LPT1.
    Button(IDC_LPT2)->click();
    Button(IDC_LOCK1)->click();
    StartRecording();
    Button(IDC_LOCKBIT)->click();

    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);
    // Enable, the three signature reads and the lock write.
    EXPECT_EQ(Lines(kLpt1).clockedBits.size(), 5u * kBitsPerInstruction);
    EXPECT_EQ(Lines(kLpt2).nRisingEdges, 0);
    EXPECT_EQ(Status(), "Lock 1 Bit Ok");

    // The erase opens LPT2, where nothing drives MISO: two attempts at the
    // enable with a RESET pulse between, one more and the three signature
    // reads that would tell a part without the echo, and nothing after.
    StartRecording();
    Button(IDC_ERASE)->click();
    EXPECT_EQ(Lines(kLpt1).nRisingEdges, 0);
    EXPECT_EQ(Lines(kLpt2).clockedBits.size(), static_cast<size_t>(6 * kBitsPerInstruction));
    EXPECT_TRUE(dlg.IsDlgButtonChecked(IDC_LPT2));
    // A chip erase clears the lock bits, so a lock still in place shows that the erase never
    // reached the chip on LPT1.
    EXPECT_EQ(m_device.Lock(), LockState::ProgrammingDisabled);
    ExpectOnlyMessage(kNothingOnMiso);
}

// --- no port open

struct NoPortCase {
    Operation operation;
    int nStoredPort;
    // Notices the operation itself must add, not counting one given at start-up.
    int nNotices;
};

class NoPortTest : public WindowOperationsTest, public testing::WithParamInterface<NoPortCase> {};

TEST_P(NoPortTest, TouchesNoRegister)
{
    const NoPortCase test = GetParam();
    CQuorixDlg& dlg = Open(test.nStoredPort);
    ASSERT_FALSE(dlg.m_port.IsOpen());
    // A baseline, because the count differs by setting: with 0 stored it goes from 1 to 2, with 7
    // stored from 0 to 1, and both are a difference of 1.
    const int nNoticesAtStart = FirstRunNotices();
    EXPECT_EQ(nNoticesAtStart, test.nStoredPort == 0 ? 1 : 0);
    // A stored port outside 1-3 is told once, at start-up.
    if (test.nStoredPort != 0) {
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_THAT(m_messages[0].strText, testing::HasSubstr("LPT PORT=7 is outside 1-3"));
        // Cleared here so that the check for no messages at the end speaks of the operation.
        // First-run notices are counted apart from this list, which is why it can be empty while
        // their count rises.
        m_messages.clear();
    }
    // With an image loaded, the lack of one cannot be why program, verify or auto leaves the port
    // alone.
    LoadImage(9);
    StartRecording();
    test.operation.pfnRun(dlg);

    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
    EXPECT_EQ(FirstRunNotices() - nNoticesAtStart, test.nNotices);
    EXPECT_TRUE(m_messages.empty());
    // An operation may announce its start, but must not claim success.
    for (const std::string& strText : m_statusTexts)
        EXPECT_FALSE(strText.ends_with("Ok")) << strText;
    EXPECT_FALSE(dlg.m_port.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Operations, NoPortTest,
                         testing::Values(NoPortCase{kErase, 0, 1}, NoPortCase{kBlank, 0, 1}, NoPortCase{kProgram, 0, 1},
                                         NoPortCase{kVerify, 0, 1}, NoPortCase{kAuto, 0, 1}, NoPortCase{kLock1, 0, 1},
                                         NoPortCase{kErase, 7, 1}, NoPortCase{kBlank, 7, 1}, NoPortCase{kProgram, 7, 1},
                                         NoPortCase{kVerify, 7, 1}, NoPortCase{kAuto, 7, 1}, NoPortCase{kLock2, 7, 1}),
                         [](const auto& info) {
                             // Gives names such as Erase_Setting0 and Erase_Setting7; without the
                             // setting the two would clash, and test names must be unique.
                             return std::string(info.param.operation.pszName) + "_Setting" +
                                    std::to_string(info.param.nStoredPort);
                         });

// --- the core's messages as the window's boxes

enum class Trouble { Programmed, Erased, Detached };

struct MessageCase {
    const char* pszName;
    // The state the chip is brought to before the operation runs.
    Trouble trouble;
    Operation operation;
    std::string strMessage;
};

class CoreMessageTest : public WindowOperationsTest, public testing::WithParamInterface<MessageCase> {};

TEST_P(CoreMessageTest, ShownAsAPlainBoxTheWindowOwns)
{
    const MessageCase test = GetParam();
    CQuorixDlg& dlg = Open();
    LoadImage(9);
    // Runs after Open, so the port is open in all three cases and the trouble lies with the chip.
    switch (test.trouble) {
    case Trouble::Programmed:
        // Puts the loaded image on the chip, so the blank check has something to find.
        dlg.OnProgram();
        break;
    case Trouble::Erased:
        // The chip stays erased and so differs from the loaded image, which the verify must
        // notice.
        break;
    case Trouble::Detached:
        m_machine.PortAt(kLpt1)->Attach(nullptr);
        break;
    }
    // Drops whatever the preparation showed, so that one message is left to expect.
    ClearMessages();
    test.operation.pfnRun(dlg);
    ExpectOnlyMessage(test.strMessage);
}

// The erase and the lock write expect the same text: a silent chip is reported alike by both.
INSTANTIATE_TEST_SUITE_P(Messages, CoreMessageTest,
                         testing::Values(MessageCase{"NotBlank", Trouble::Programmed, kBlank, "Not Blank"},
                                         MessageCase{"VerifyError", Trouble::Erased, kVerify, "Verify Error"},
                                         MessageCase{"NotResponding", Trouble::Detached, kErase, kNothingOnMiso},
                                         MessageCase{"NotRespondingToALockWrite", Trouble::Detached, kLock2,
                                                     kNothingOnMiso}),
                         [](const auto& info) { return std::string(info.param.pszName); });

}  // namespace
