// The window with the STK500 version 2 programmers beside its cable, each
// with a chip of its own: an AVRISP mkII on the USB bus, offered after the
// cables and sticks, and a serial programmer on /dev/ttyACM1, offered in
// that port's submenu. Chosen from the real menu, each programs its own
// chip and leaves LPT1's alone, is kept across a restart and named; one
// pulled out in the middle is told, never "Ok".
#include "PrivateProfile.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedStk500v2Serial.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// Drives the dialog through its real context menu and buttons against two simulated programmers
// that share one simulated machine. The fixture's constructor attaches both before a test opens
// the window, so either can be picked from the first menu. The parameterized test takes each
// through the same path: choose, check the stored settings, reopen, run Auto, then compare flash
// contents read directly from the simulated chips. The remaining test breaks the USB connection
// during Auto and checks what the user is told.
constexpr const char* kSerialPort = "/dev/ttyACM1";

class Stk500v2WindowTest : public QuorixTestBench {
protected:
    Stk500v2WindowTest()
        : m_mk2Chip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_serialChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_mk2(m_machine, m_mk2Chip),
          m_serial(m_machine, m_serialChip)
    {
        m_nMk2Address = m_machine.UsbPorts().Plug(m_mk2);
        m_machine.SerialBus().Add(kSerialPort, platform::SimulatedSerialPorts::State::Available, &m_serial);
    }

    QString Mk2Entry() const
    {
        return QStringLiteral("03eb:2104 ATMEL AVRISP mkII at usb:001:%1, serial 000200012345")
            .arg(m_nMk2Address, 3, 10, QChar('0'));
    }

    // The chips stand before the programmers because members are built in declaration order and
    // the programmers' constructors take the chips.
    simulator::TargetDevice m_mk2Chip;
    simulator::TargetDevice m_serialChip;
    simulator::SimulatedAvrispMk2 m_mk2;
    simulator::SimulatedStk500v2Serial m_serial;
    // Bus address returned by Plug; it is part of the menu entry's text and also tells UnplugAfter
    // which device to pull.
    int m_nMk2Address = 0;
};

// One programmer's expected menu choice, stored settings and window text. The menu entry is not in
// the table because the AVRISP mkII's holds an address known only once it is plugged in; bMk2
// picks the entry and the chip instead.
struct WindowChoice {
    const char* pszName;
    bool bMk2;
    const char* pszProgrammer;
    const char* pszPort;
    const char* pszShown;
};

class Stk500v2WindowChoiceTest : public Stk500v2WindowTest, public testing::WithParamInterface<WindowChoice> {};

TEST_P(Stk500v2WindowChoiceTest, ChosenFromTheMenuItProgramsItsOwnChipAndIsKept)
{
    const WindowChoice& choice = GetParam();
    const QString strEntry = choice.bMk2 ? Mk2Entry() : QStringLiteral("STK500 v2 programmer on %1").arg(kSerialPort);
    simulator::TargetDevice& chip = choice.bMk2 ? m_mk2Chip : m_serialChip;
    OpenWindow(1);
    ASSERT_TRUE(CableMenu(strEntry).names.contains(strEntry));
    EXPECT_EQ(CableMenu().ticked, QStringList{strEntry});
    EXPECT_EQ(Stored("PROGRAMMER"), choice.pszProgrammer);
    EXPECT_EQ(Stored("PROGRAMMER PORT"), choice.pszPort);
    EXPECT_EQ(m_pDlg->ProgrammerText(), choice.pszShown);

    // Destroying the dialog and opening a new one means the tick checked next has to come from the
    // stored settings, not from the old window's state.
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{strEntry});
    const auto lpt1Before = m_device.Flash();
    SetImage(63);
    Click(IDC_AUTO);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    for (UINT n = 0; n <= 63; ++n)
        ASSERT_EQ(chip.Flash()[n], m_pDlg->m_flashImage[n]) << n;
    EXPECT_EQ(m_device.Flash(), lpt1Before);
    EXPECT_FALSE((choice.bMk2 ? m_mk2.Firmware() : m_serial.Firmware()).InProgrammingMode())
        << "programming mode is left after the operation";
}

INSTANTIATE_TEST_SUITE_P(Programmers, Stk500v2WindowChoiceTest,
                         testing::Values(WindowChoice{"AvrispMk2", true, "avrispmkii", "usb:000200012345",
                                                      "Programmer: AVRISP mkII at usb:000200012345"},
                                         WindowChoice{"Stk500v2", false, "stk500v2", kSerialPort,
                                                      "Programmer: STK500 v2 programmer on /dev/ttyACM1"}),
                         [](const testing::TestParamInfo<WindowChoice>& info) {
                             // GoogleTest appends this to the test's name, so it must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.pszName);
                         });

TEST_F(Stk500v2WindowTest, Mk2PulledOutMidAutoIsToldNeverOk)
{
    OpenWindow(1);
    CableMenu(Mk2Entry());
    SetImage(1023);
    // Armed after the menu choice and just before Auto, so that the choice is made with the
    // programmer still present.
    m_machine.UsbPorts().UnplugAfter(m_nMk2Address, 40);
    Click(IDC_AUTO);
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), testing::Not(HasSubstr("Ok")));
    ASSERT_FALSE(m_messages.empty());
    EXPECT_THAT(testing::PrintToString(MessageTexts()), HasSubstr("unplugged"));
}

}  // namespace
