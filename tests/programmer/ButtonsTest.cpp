// The programming buttons of the main window clicked as a user would, with
// the results read where the user reads them: the bar's text and the boxes.
#include "ProgrammerTestBench.h"

#include "PrivateProfile.h"

#include <QLineEdit>

using simulator::LockState;

namespace {

// Each test opens the window on a simulated machine and chip, loads an image and clicks, then
// compares the window's text and boxes with what the port, the sleeps and the chip recorded. A
// click returns once its command has run, so results can be read on the next line. Messages and
// recordings pile up until ClearMessages() or StartRecording(), so the place of those calls
// decides which clicks a check covers.
class ButtonsTest : public ProgrammerTestBench {
protected:
    void Click(int nID) { Button(nID)->click(); }

    void Type(int nID, const QString& strText) { qobject_cast<QLineEdit*>(m_pDlg->GetDlgItem(nID))->setText(strText); }
};

TEST_F(ButtonsTest, ButtonsRunTheOperationsOnTheDevice)
{
    Open();
    Type(IDC_DELAY_BYTE, "2");
    LoadImage(9);
    StartRecording();

    Click(IDC_ERASE);
    EXPECT_EQ(Status(), "Erase Ok");
    // The byte delay of 2 set above turns each of the four power-up steps from 200 into 400. The
    // whole list is compared, so this check has to come before the next click.
    EXPECT_EQ(m_machine.Sleeps(), (std::vector<DWORD>{400, 400, 400, 400, 20}));
    Click(IDC_BLANK);
    EXPECT_EQ(Status(), "Blank Ok");
    Click(IDC_PROGRAM);
    EXPECT_EQ(Status(), "Program Flash Ok");
    EXPECT_EQ(DeviceBytes(10), ImageBytes());
    Click(IDC_VERIFY);
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_TRUE(m_messages.empty());

    Click(IDC_LOCK2);
    Click(IDC_LOCKBIT);
    EXPECT_EQ(Status(), "Lock 2 Bit Ok");
    EXPECT_EQ(m_device.Lock(), LockState::VerificationDisabled);
    // The failed verify is followed by the lock the chip shows.
    Click(IDC_VERIFY);
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"Verify Error",
                                        "The AT90S2313 is locked (LB1, LB2 programmed): it takes no writes and shows "
                                        "none of its memory until it is erased. Erase it first: Erase clears the lock "
                                        "bits along with the flash."}));

    ClearMessages();
    // Auto works on the locked chip because it erases first, which clears the lock bits; it ends
    // with the verify, whose text stays in the bar.
    Click(IDC_AUTO);
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_EQ(m_device.Lock(), LockState::Unlocked);
    EXPECT_EQ(DeviceBytes(10), ImageBytes());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(FirstRunNotices(), 0);
}

TEST_F(ButtonsTest, RowThatInvertsMisoWrongStopsEveryButtonAtTheFirstAttemptAndWritesNothing)
{
    const CPrivateProfile profile(m_app.GetProfilePath());
    // The default cable's pins with only MISO inverted: instructions reach the chip intact, but
    // its echo 0x53 reads as 0xAC.
    ASSERT_TRUE(profile.WriteString("Cables", "flipped", "reset=3,sck=2,mosi=1,miso=~10"));
    ASSERT_TRUE(profile.WriteString("Quorix", "CABLE", "flipped"));
    Open();
    LoadImage(9);
    const std::string strBefore = m_device.StateFileContents();
    for (int nID : {IDC_BLANK, IDC_VERIFY, IDC_ERASE, IDC_PROGRAM, IDC_AUTO}) {
        ClearMessages();
        StartRecording();
        Click(nID);
        EXPECT_EQ(Lines().clockedBits, BitsOf({0xAC, 0x53, 0x00, 0x00})) << "one attempt, nothing after it";
        ASSERT_EQ(m_messages.size(), 1u) << nID;
        EXPECT_THAT(m_messages[0].strText,
                    testing::HasSubstr("MISO answered the complement of the echo on the \"flipped\" cable"));
        EXPECT_EQ(m_device.StateFileContents(), strBefore) << nID;
    }
}

TEST_F(ButtonsTest, PortThatCannotBeOpenedEndsTheCommandBeforeAnyLineMoves)
{
    Open();
    LoadImage(7);
    // The machine has no third port.
    Click(IDC_LPT3);
    // Started once, outside the loop, so the empty lists at the end cover both clicks.
    StartRecording();
    for (int nID : {IDC_ERASE, IDC_AUTO}) {
        ClearMessages();
        Click(nID);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].nType & MB_ICONMASK, MB_ICONSTOP);
        // Auto begins with the erase, so both buttons stop at the same text, without the Ok.
        EXPECT_EQ(Status(), "Erase");
    }
    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_TRUE(m_machine.Sleeps().empty());
}

}  // namespace
