// The window with a USBtinyISP beside a USBasp and the cables: the unit is
// offered after the sticks in the context menu by where it sits, the choice
// is kept in the settings and named in the port buttons' tooltips, the
// buttons then program the chip on its header and leave the others alone,
// and a unit that is gone or pulled out is told, never called Ok.
#include "PrivateProfile.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedUsbasp.h"
#include "SimulatedUsbtiny.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

class UsbtinyWindowTest : public QuorixTestBench {
protected:
    UsbtinyWindowTest()
        : m_stickChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_unitChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATmega328P")),
          m_stick(m_machine, m_stickChip),
          m_unit(m_machine, m_unitChip)
    {
    }

    // The stick first (usb:001:002), then the USBtinyISP.
    void PlugIn()
    {
        m_machine.UsbPorts().Plug(m_stick);
        m_nAddress = m_machine.UsbPorts().Plug(m_unit);
    }

    QString UnitPort() const { return QStringLiteral("usb:001:%1").arg(m_nAddress, 3, 10, QChar('0')); }
    QString UnitEntry() const { return "USBtinyISP " + UnitPort() + " (1781:0c9f USBtinyISP)"; }

    simulator::TargetDevice m_stickChip;
    simulator::TargetDevice m_unitChip;
    simulator::SimulatedUsbasp m_stick;
    simulator::SimulatedUsbtiny m_unit;
    int m_nAddress = 0;
};

TEST_F(UsbtinyWindowTest, UnitIsOfferedAfterTheSticksAndTheChoiceIsKeptAndShown)
{
    PlugIn();
    OpenWindow(1);
    const auto [names, ticked] = CableMenu(UnitEntry());
    ASSERT_EQ(names.size(), static_cast<qsizetype>(CablesOn(CableConnector::Parallel).size() + 2));
    EXPECT_EQ(names[names.size() - 2], "USBasp usb:001:002");
    EXPECT_EQ(names.back(), UnitEntry()) << "the parallel cables, the sticks, then the USBtinyISPs";
    EXPECT_EQ(ticked, QStringList{QString::fromStdString(DefaultCable().strName)});

    EXPECT_EQ(Stored("PROGRAMMER"), "usbtiny");
    EXPECT_EQ(Stored("PROGRAMMER PORT"), UnitPort()) << "where it sits: it has no serial number";
    EXPECT_THAT(m_pDlg->GetDlgItem(IDC_LPT1)->toolTip().toStdString(),
                HasSubstr("Programmer: USBtinyISP at " + UnitPort().toStdString()));
    EXPECT_EQ(CableMenu().ticked, QStringList{UnitEntry()});

    // A new start finds the choice; a stick picked from the menu ends it.
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{UnitEntry()});
    CableMenu(QStringLiteral("USBasp usb:001:002"));
    EXPECT_EQ(Stored("PROGRAMMER"), "usbasp");
    EXPECT_EQ(CableMenu().ticked, QStringList{"USBasp usb:001:002"});
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

TEST_F(UsbtinyWindowTest, ButtonsProgramTheChipOnTheUnitAndLeaveTheOthersAlone)
{
    PlugIn();
    OpenWindow(1);
    CableMenu(UnitEntry());
    const auto lpt1Before = m_device.Flash();
    SetImage(255);
    Click(IDC_AUTO);

    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    for (UINT n = 0; n <= 255; ++n)
        ASSERT_EQ(m_unitChip.Flash()[n], m_pDlg->m_flashImage[n]) << n;
    EXPECT_GT(m_unit.Requests(simulator::SimulatedUsbtiny::FlashWrite), 0) << "pages through the USBtinyISP";
    EXPECT_EQ(m_device.Flash(), lpt1Before);
    EXPECT_EQ(m_device.SeenCount(simulator::Instruction::ProgrammingEnable), 0) << "LPT1's chip never saw a frame";
    EXPECT_EQ(m_stickChip.SeenCount(simulator::Instruction::ProgrammingEnable), 0) << "nor the stick's";

    Click(IDC_LOCK1);
    Click(IDC_LOCKBIT);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Lock 1 Bit Ok"));
    EXPECT_EQ(m_unitChip.Lock(), simulator::LockState::ProgrammingDisabled);
}

TEST_F(UsbtinyWindowTest, UnitThatIsGoneIsToldAndNothingIsCalledOk)
{
    // Chosen at the last start, not plugged in now.
    CPrivateProfile profile(m_app.GetProfilePath());
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER", "usbtiny"));
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER PORT", "usb:001:003"));
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{"USBtinyISP usb:001:003 (not plugged in)"});
    SetImage(15);
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("no USBtinyISP found"));
    EXPECT_EQ(m_messages[0].nType, static_cast<UINT>(MB_ICONSTOP));

    // Plugged in where it was, then pulled out in the middle of Auto.
    PlugIn();
    ASSERT_EQ(UnitPort(), "usb:001:003");
    m_machine.UsbPorts().UnplugAfter(m_nAddress, 12);
    m_messages.clear();
    Click(IDC_AUTO);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("The operation was cut short: "));
    EXPECT_THAT(m_messages[0].strText, HasSubstr("the USBtinyISP (usb:001:003) is gone"));
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), testing::Not(HasSubstr("Ok")));
}

}  // namespace
