// The window with a USBasp beside its cable: the stick found is offered
// after the cables in the context menu, the choice is kept in the settings
// and named in the port buttons' tooltips, the buttons then program the chip
// on the stick and leave LPT1's alone, and a stick that is gone is told.
#include "ModalWatcher.h"
#include "PrivateProfile.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedUsbasp.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Runs the dialog against a simulated USBasp with its own chip, next to the bench's chip on LPT1.
// Tests plug the stick in themselves, before or after the window opens, so they can cover both a
// stick found at start and one missing at start. A choice reaches the window either through the
// context menu or through settings written to the profile before it opens. Results are then read
// from the status text, the collected messages, the stored settings and the simulated chips
// themselves.
class UsbaspWindowTest : public QuorixTestBench {
protected:
    UsbaspWindowTest()
        : m_stickChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_stick(m_machine, m_stickChip, Firmware())
    {
    }

    // Static because the constructor's initializer list calls it to build m_stick. The serial "A1"
    // is what turns the stored port into "usb:A1", with no bus address in it.
    static simulator::UsbaspFirmware Firmware()
    {
        simulator::UsbaspFirmware firmware;
        firmware.identity.strSerial = "A1";
        return firmware;
    }

    // Must run before m_nAddress is used for a menu entry or an unplug, since the address stays 0
    // until then.
    void PlugIn() { m_nAddress = m_machine.UsbPorts().Plug(m_stick); }

    simulator::TargetDevice m_stickChip;
    simulator::SimulatedUsbasp m_stick;
    int m_nAddress = 0;
};

TEST_F(UsbaspWindowTest, StickIsOfferedAfterTheCablesAndTheChoiceIsKeptAndShown)
{
    PlugIn();
    OpenWindow(1);
    // The address is padded to three decimal digits, so address 2 reads usb:001:002.
    const QString strStick = QStringLiteral("USBasp usb:001:%1 (serial A1)").arg(m_nAddress, 3, 10, QChar('0'));
    // The call picks the stick but returns the menu as it stood before the pick, which is why the
    // default cable is still the ticked entry below. The later call without an argument shows the
    // new tick.
    const auto [names, ticked] = CableMenu(strStick);
    ASSERT_EQ(names.size(), static_cast<qsizetype>(CablesOn(CableConnector::Parallel).size() + 1));
    EXPECT_EQ(names.back(), strStick) << "the parallel cables first, then the sticks";
    EXPECT_EQ(ticked, QStringList{QString::fromStdString(DefaultCable().strName)});

    EXPECT_EQ(Stored("PROGRAMMER"), "usbasp");
    EXPECT_EQ(Stored("PROGRAMMER PORT"), "usb:A1") << "its serial finds it again after a replug";
    EXPECT_THAT(
        m_pDlg->GetDlgItem(IDC_LPT1)->toolTip().toStdString(),
        HasSubstr("Programmer: USBasp at usb:A1\nThis port is not used until a parallel port's cable is chosen"));
    EXPECT_EQ(CableMenu().ticked, QStringList{strStick});
    EXPECT_EQ(Stored("LPT PORT"), "1") << "the Lpt buttons keep choosing the parallel port";

    // A new start finds the choice; a cable picked from the menu ends it.
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{strStick});
    CableMenu(QString::fromStdString(DefaultCable().strName));
    EXPECT_EQ(Stored("PROGRAMMER"), "cable");
    EXPECT_THAT(m_pDlg->GetDlgItem(IDC_LPT1)->toolTip().toStdString(), HasSubstr("Cable: quorix"));
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(UsbaspWindowTest, ButtonsProgramTheChipOnTheStickAndLeaveTheCablesAlone)
{
    PlugIn();
    OpenWindow(1);
    CableMenu(QStringLiteral("USBasp usb:001:%1 (serial A1)").arg(m_nAddress, 3, 10, QChar('0')));
    const auto lpt1Before = m_device.Flash();
    SetImage(63);
    Click(IDC_AUTO);

    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    for (UINT n = 0; n <= 63; ++n)
        ASSERT_EQ(m_stickChip.Flash()[n], m_pDlg->m_flashImage[n]) << n;
    EXPECT_EQ(m_device.Flash(), lpt1Before);
    // Equal flash alone would not show that LPT1's chip was left out, since an exchange that
    // writes nothing also keeps it unchanged; the count of enable instructions does.
    EXPECT_EQ(m_device.SeenCount(simulator::Instruction::ProgrammingEnable), 0) << "LPT1's chip never saw a frame";

    // The first click selects the lock mode and the second programs it, so their order matters.
    // The result is checked on the chip as well as in the status text.
    Click(IDC_LOCK1);
    Click(IDC_LOCKBIT);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Lock 1 Bit Ok"));
    EXPECT_EQ(m_stickChip.Lock(), simulator::LockState::ProgrammingDisabled);
}

TEST_F(UsbaspWindowTest, StickThatIsGoneIsToldAndNothingIsCalledOk)
{
    // Chosen at the last start, not plugged in now.
    CPrivateProfile profile(m_app.GetProfilePath());
    // Both settings are written before the window opens, because it takes its programmer from them
    // at start.
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER", "usbasp"));
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER PORT", "usb:A1"));
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{"USBasp usb:A1 (not plugged in)"});
    SetImage(15);
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("no USBasp found"));
    EXPECT_EQ(m_messages[0].nType, static_cast<UINT>(MB_ICONSTOP));
    // The bar still names the step Auto was in when it failed, without an "Ok" behind it.
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Erase"));

    // Plugged in, then pulled out in the middle of Auto.
    PlugIn();
    // The window stays open and nothing is chosen again: the stored port names the serial, so the
    // stick just plugged in matches it. The address is needed here only to say which device to
    // pull.
    m_machine.UsbPorts().UnplugAfter(m_nAddress, 12);
    // Drops the message from the first Auto, so that the count of one below belongs to the
    // interrupted run.
    m_messages.clear();
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("The operation was cut short: "));
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), testing::Not(HasSubstr("Ok")));
}

TEST_F(UsbaspWindowTest, UnknownStoredProgrammerIsToldAndTheCableUsed)
{
    ASSERT_TRUE(CPrivateProfile(m_app.GetProfilePath()).WriteString("Quorix", "PROGRAMMER", "jtag"));
    OpenWindow(1);
    // The message comes from opening the window alone; no button has been clicked yet.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("PROGRAMMER=jtag is no programmer the window knows"));
    EXPECT_EQ(CableMenu().ticked, QStringList{QString::fromStdString(DefaultCable().strName)});
}

}  // namespace
