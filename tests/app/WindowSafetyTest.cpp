// What the window must never do: program with a wait the user was told is
// invalid, busy-wait without bound on a stored or typed delay, or program
// (or erase for) an image that was never loaded or failed to load.
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr DWORD kPowerUpStep = 200;
constexpr DWORD kByteWrite = 4;

class WindowSafetyTest : public QuorixTestBench {
protected:
    CQuorixDlg& OpenActive()
    {
        CQuorixDlg& dlg = OpenWindow(1);
        QApplication::setActiveWindow(&dlg);
        m_messages.clear();
        return dlg;
    }

    QLineEdit* Edit(int nID) const { return static_cast<QLineEdit*>(m_pDlg->GetDlgItem(nID)); }

    void TypeOver(int nID, const char* pszText) const
    {
        QLineEdit* pEdit = Edit(nID);
        pEdit->setFocus();
        pEdit->selectAll();
        QTest::keyClicks(pEdit, pszText);
    }

    void StartRecording()
    {
        m_machine.ClearAccesses();
        m_machine.ClearSleeps();
        m_machine.RecordAccesses(true);
    }

    QString WriteFile(const QString& strName, const std::string& strText) const
    {
        QString strPath = m_profileDir.filePath(strName);
        QFile file(strPath);
        file.open(QIODevice::WriteOnly);
        file.write(strText.data(), static_cast<qint64>(strText.size()));
        return strPath;
    }
};

TEST_F(WindowSafetyTest, ByteDelayTypedAsZeroKeepsTheLastValidWaitAndEveryByteLands)
{
    CQuorixDlg& dlg = OpenActive();
    SetImage(63);
    TypeOver(IDC_DELAY_BYTE, "0");
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer between 1 and 10."});
    EXPECT_EQ(dlg.m_nDelayByte, 1u);
    m_messages.clear();

    StartRecording();
    Click(IDC_PROGRAM);
    Click(IDC_VERIFY);

    EXPECT_TRUE(std::equal(dlg.m_flashImage, dlg.m_flashImage + 64, m_device.Flash().begin()));
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty());
    // Power-up, then one 4 ms wait per byte written, for Program alone.
    std::vector<DWORD> program(4, kPowerUpStep);
    program.insert(program.end(), 64, kByteWrite);
    const std::vector<DWORD> sleeps = m_machine.Sleeps();
    EXPECT_TRUE(std::equal(program.begin(), program.end(), sleeps.begin()));
}

TEST_F(WindowSafetyTest, HugeBitDelayIsRefusedAndTheNextCommandKeepsItsPace)
{
    CQuorixDlg& dlg = OpenActive();
    TypeOver(IDC_DELAY_BIT, "4");
    // Pasted in one piece: one change, one message.
    Edit(IDC_DELAY_BIT)->setText(QStringLiteral("99999999999"));
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer between 1 and 10."});
    EXPECT_EQ(dlg.m_nDelayBit, 4u);
    EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BIT", 0), 4);
    m_messages.clear();

    Click(IDC_ERASE);

    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Erase Ok"));
    EXPECT_EQ(dlg.m_nDelayBit, 4u);
}

// Stored delays: 0 (or absent) acts as 1 and is written back as 1, values
// above 10 keep working, and anything past the ceiling is held at it.
TEST_F(WindowSafetyTest, StoredDelaysAreBoundedWhenLoaded)
{
    struct Case {
        const char* pszStored;
        UINT nUsed;
        int nStoredAfter;
    };
    const Case cases[] = {
        {"0", 1, 1}, {"25", 25, 25}, {"100", 100, 100}, {"101", 100, 101}, {"99999999999", 100, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszStored);
        WriteFile("quorix.ini",
                  std::string("[Quorix]\nLPT PORT=1\nDELAY BIT=") + c.pszStored + "\nDELAY BYTE=" + c.pszStored + "\n");
        CQuorixDlg& dlg = OpenWindow(0);
        EXPECT_EQ(dlg.m_nDelayBit, c.nUsed);
        EXPECT_EQ(dlg.m_nDelayByte, c.nUsed);
        EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BYTE", -1), c.nStoredAfter);
    }
}

TEST_F(WindowSafetyTest, ByteDelayAtTheCeilingWaitsItsFullTimeWithoutOverflow)
{
    WriteFile("quorix.ini", "[Quorix]\nLPT PORT=1\nDELAY BIT=1\nDELAY BYTE=4000000000\n");
    CQuorixDlg& dlg = OpenWindow(0);
    StartRecording();
    Click(IDC_ERASE);
    EXPECT_EQ(dlg.m_nDelayByte, 100u);
    EXPECT_THAT(m_machine.Sleeps(), ElementsAre(20000, 20000, 20000, 20000, 1000));
}

// Without a loaded file, Program, Verify and Auto say so and touch nothing;
// the commands that need no file still run.
TEST_F(WindowSafetyTest, WithoutAFileOnlyTheCommandsThatNeedNoneRun)
{
    struct Case {
        int nButton;
        bool bNeedsFile;
        const char* pszDone;
    };
    const Case cases[] = {
        {IDC_PROGRAM, true, nullptr},   {IDC_VERIFY, true, nullptr},    {IDC_AUTO, true, nullptr},
        {IDC_ERASE, false, "Erase Ok"}, {IDC_BLANK, false, "Blank Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nButton);
        CQuorixDlg& dlg = OpenActive();
        StartRecording();
        Click(c.nButton);
        if (c.bNeedsFile) {
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No Hex File loaded"});
            EXPECT_TRUE(m_machine.Accesses().empty());
            EXPECT_TRUE(m_machine.Sleeps().empty());
        } else {
            EXPECT_TRUE(m_messages.empty());
            EXPECT_EQ(dlg.m_progress.GetWindowText(), QString::fromLatin1(c.pszDone));
        }
    }
}

TEST_F(WindowSafetyTest, FailedLoadThenAutoLeavesTheChipAsItWas)
{
    CQuorixDlg& dlg = OpenActive();
    const QString strGood = WriteFile("good.rom", ":0400000001020304F2\n:00000001FF\n");
    dlg.LoadHexFile(strGood);
    ASSERT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Ok"));
    Click(IDC_AUTO);
    ASSERT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    const auto programmed = m_device.Flash();

    // A first record that loads, then one with a bad checksum.
    const QString strBad = WriteFile("bad.rom", ":0400000011121314B2\n:0100040099FF\n:00000001FF\n");
    dlg.LoadHexFile(strBad);
    EXPECT_EQ(dlg.m_progress.GetWindowText(), QStringLiteral("Load Hex File Failed"));
    m_messages.clear();
    StartRecording();
    Click(IDC_AUTO);

    EXPECT_THAT(MessageTexts(), ElementsAre("No Hex File loaded"));
    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_EQ(m_device.Flash(), programmed);
    EXPECT_THAT(std::vector<BYTE>(programmed.begin(), programmed.begin() + 4), ElementsAre(1, 2, 3, 4));
}

// A worn chip, through the window's own buttons: every fault ends in a box
// that says so, and Auto never ends "Verfify Ok" over a byte that is wrong.
TEST_F(WindowSafetyTest, DeviceFaultsAreReportedNeverPassedOver)
{
    struct Case {
        const char* pszName;
        simulator::Faults faults;
        int nButton;
        const char* pszMessage;
    };
    simulator::Faults lostWrite;
    lostWrite.bWritesDontTake = true;
    lostWrite.memory = simulator::Memory::Flash;
    lostWrite.nAddress = 5;
    simulator::Faults flippedRead;
    flippedRead.nFlippedReadBit = 3;
    const Case cases[] = {
        {"a write that does not take, Auto", lostWrite, IDC_AUTO, "Verify Error"},
        {"a flipped bit, Blank", flippedRead, IDC_BLANK, "Not Blank"},
        {"a flipped bit, Auto", flippedRead, IDC_AUTO, "Not Blank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CQuorixDlg& dlg = OpenActive();
        SetImage(15);
        m_device.SetFaults(c.faults);
        Click(c.nButton);
        EXPECT_THAT(MessageTexts(), ElementsAre(c.pszMessage));
        EXPECT_NE(dlg.m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
        m_device.SetFaults({});
    }
}

}  // namespace
