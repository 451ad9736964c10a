// The window on a PC without a parallel port, which is most PCs: it starts,
// greys the Lpt buttons, asks for no port, and programs through the USBasp
// its settings name or the one it finds; with nothing to program through
// it says so on the bar, in the menu and when a button is pressed, and
// touches nothing.
#include "PrivateProfile.h"
#include "QuorixTestBench.h"
#include "Resource.h"
#include "SimulatedUsbasp.h"

#include <gmock/gmock.h>

#include <algorithm>

using testing::HasSubstr;

namespace {

// Passing false to the bench gives a PC without parallel ports. The USBasp has a chip of its own,
// apart from the bench's, which runs on the simulated machine's clock. The stick is built here but
// not attached: a test that wants it calls Plug before OpenWindow.
class NoParallelPortWindowTest : public QuorixTestBench {
protected:
    NoParallelPortWindowTest()
        : QuorixTestBench(false),
          m_stickChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName("ATtiny2313")),
          m_stick(m_machine, m_stickChip)
    {
    }

    std::string Bar() const { return m_pDlg->m_progress.GetWindowText().toStdString(); }

    void ExpectLptButtonsGreyed() const
    {
        for (int nId : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
            EXPECT_FALSE(m_pDlg->GetDlgItem(nId)->isEnabled()) << nId;
    }

    // Must stay declared before m_stick: members are built in this order, and the stick is
    // constructed with the chip.
    simulator::TargetDevice m_stickChip;
    simulator::SimulatedUsbasp m_stick;
};

TEST_F(NoParallelPortWindowTest, StartsAndProgramsThroughTheUsbaspItsSettingsName)
{
    // The address is kept to ask at the end how many transfers this stick has seen.
    const int nAddress = m_machine.UsbPorts().Plug(m_stick);
    const CPrivateProfile profile(m_app.GetProfilePath());
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER", "usbasp"));
    ASSERT_TRUE(profile.WriteString("Quorix", "PROGRAMMER PORT", "usb"));
    OpenWindow(0);
    EXPECT_TRUE(m_messages.empty()) << "no first-run notice, no stop box: " << testing::PrintToString(MessageTexts());
    ExpectLptButtonsGreyed();
    EXPECT_THAT(Bar(), HasSubstr("No parallel port: Programmer: USBasp at usb"));

    SetImage(63);
    Click(IDC_AUTO);
    EXPECT_EQ(Bar(), "Verfify Ok");
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    // SetImage(63) covers addresses 0 to 63, so 64 bytes are compared, and a mismatch names its
    // address.
    for (UINT n = 0; n <= 63; ++n)
        ASSERT_EQ(m_stickChip.Flash()[n], m_pDlg->m_flashImage[n]) << n;
    // Shows that the bytes went over USB and not by some other way.
    EXPECT_GT(m_machine.UsbPorts().Transfers(nAddress), 0);
}

TEST_F(NoParallelPortWindowTest, WithNoProgrammerChosenUsesTheUsbaspItFinds)
{
    m_machine.UsbPorts().Plug(m_stick);
    OpenWindow(0);
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    // Only the start of the name is compared; the rest depends on where the stick was plugged in.
    EXPECT_THAT(Bar(), HasSubstr("Programmer: USBasp at usb:001:"));
    // Stored answers "(absent)" for a key that is not in the file.
    EXPECT_EQ(Stored("PROGRAMMER"), "(absent)") << "found, not chosen: nothing is stored";
    const QStringList ticked = CableMenu().ticked;
    ASSERT_EQ(ticked.size(), 1);
    EXPECT_TRUE(ticked.front().startsWith("USBasp usb:001:")) << ticked.front().toStdString();

    SetImage(9);
    Click(IDC_PROGRAM);
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(m_stickChip.Flash()[9], m_pDlg->m_flashImage[9]);
}

TEST_F(NoParallelPortWindowTest, WithNothingAttachedItSaysSoAndTouchesNothing)
{
    OpenWindow(0);
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    ExpectLptButtonsGreyed();
    // The bar here and the box below are compared with the same function's text, so its wording
    // can change in one place.
    EXPECT_EQ(Bar(), CQuorixDlg::NoProgrammerText().toStdString());
    EXPECT_THAT(m_pDlg->ProgrammerText(), HasSubstr("this PC has no parallel port"));
    const QStringList names = CableMenu().names;
    EXPECT_TRUE(names.contains("No parallel port on this PC: its cables cannot be used"));
    EXPECT_TRUE(names.contains("No programmer found: plug one in"));

    SetImage(9);
    Click(IDC_AUTO);
    // The click on Auto must be answered by exactly this one box.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText, CQuorixDlg::NoProgrammerText().toStdString());
    EXPECT_NE(Bar(), "Verfify Ok");
    // 0xFF is what erased flash reads, so not a single byte has been programmed.
    EXPECT_TRUE(
        std::all_of(m_stickChip.Flash().begin(), m_stickChip.Flash().end(), [](BYTE by) { return by == 0xFF; }));
}

}  // namespace
