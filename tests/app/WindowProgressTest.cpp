// The bar during the table-driven operations: the time left is drawn from
// the work done so far in each step and shown only once there is an
// estimate, and it tells the time that step then really takes; Stop (or
// Escape) in the middle of a 256 KB Auto ends it with the chip powered down
// and no "Ok"; a file changed on disk is loaded again before Program.
#include "ChipWindowBench.h"

#include "TimeLeft.h"

#include <QKeyEvent>

#include <filesystem>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

class WindowProgressTest : public ChipWindowBench {
protected:
    explicit WindowProgressTest(const char* pszPart = "ATmega2560")
        : ChipWindowBench(*FindPartByName(pszPart), Reach::Usbasp)
    {
    }

    // The image loaded from a HEX file, as Open Hex File loads it.
    void Load(const std::vector<BYTE>& image, const std::string& strName = "build.hex")
    {
        WriteFile(Path(strName), HexText(image));
        m_strNextFile = QString::fromStdString(Path(strName));
        Button(IDC_OPEN_HEX)->click();
        ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    }

    // When the bar first showed a text starting with strStart, in ms; -1: never.
    long long FirstTime(const std::string& strStart) const
    {
        for (std::size_t n = 0; n < m_statusTexts.size(); ++n) {
            if (m_statusTexts[n].starts_with(strStart))
                return m_statusTimes[n];
        }
        return -1;
    }
};

TEST_F(WindowProgressTest, TimeLeftComesFromTheWorkDoneAndTellsTheTimeTheStepTakes)
{
    const PartInfo& part = *FindPartByName("ATmega2560");
    Open();
    // Blank of the whole erased flash, then Auto of a full image (whose
    // blank check has no page left to read: each is written and verified).
    Button(IDC_BLANK)->click();
    ASSERT_EQ(Status(), "Blank Ok");
    Load(RandomBytes(part.FlashBytes(), 7));
    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok");

    struct Step {
        const char* pszStart;
        const char* pszProgress;
        const char* pszEnd;
    };
    for (const Step& step :
         {Step{"Blank Check", "Blank Check", "Blank Ok"}, Step{"Program Flash", "Program Flash", "Program Flash Ok"},
          Step{"Verfy Flash", "Verify Flash", "Verfify Ok"}}) {
        const char* pszStep = step.pszProgress;
        // The step's own start: its first status.
        const long long nStart = FirstTime(step.pszStart);
        const long long nEnd = FirstTime(step.pszEnd);
        ASSERT_GE(nStart, 0) << pszStep;
        ASSERT_GT(nEnd, nStart + 10000) << pszStep << ": long enough for an estimate";
        bool bEstimated = false;
        for (std::size_t n = 0; n < m_statusTexts.size(); ++n) {
            const std::string& strText = m_statusTexts[n];
            if (!strText.starts_with(pszStep) || !strText.ends_with(" left"))
                continue;
            EXPECT_GE(m_statusTimes[n], nStart + CTimeLeft::kFirstEstimateMs) << "no estimate before there is one";
            if (bEstimated)
                continue;
            bEstimated = true;
            // The first estimate, against what the step then took.
            unsigned nMinutes = 0;
            unsigned nSeconds = 0;
            ASSERT_EQ(std::sscanf(strText.c_str() + strText.rfind("  ") + 2, "%u:%u left", &nMinutes, &nSeconds), 2)
                << strText;
            const double dEstimated = (nMinutes * 60.0 + nSeconds) * 1000;
            const auto dActual = static_cast<double>(nEnd - m_statusTimes[n]);
            EXPECT_NEAR(dEstimated, dActual, 0.2 * dActual + 1000) << pszStep << ": " << strText;
        }
        EXPECT_TRUE(bEstimated) << pszStep;
    }
}

TEST_F(WindowProgressTest, AutosBlankCheckCountsOnlyThePagesItReads)
{
    Open();
    // A program at the start and a table at the end of 8 KB: Auto reads the
    // pages between as blank, and the bar counts those, not the flash.
    std::vector<BYTE> image = RandomBytes(8192, 8);
    WriteFile(Path("build.hex"),
              HexText({image.begin(), image.begin() + 256}) + HexText({image.end() - 256, image.end()}, 8192 - 256));
    std::string strText = ReadFileText(Path("build.hex"));
    // One file: the first part's end record goes.
    strText.erase(strText.find(":00000001FF\n"), 12);
    WriteFile(Path("build.hex"), strText);
    m_strNextFile = QString::fromStdString(Path("build.hex"));
    Button(IDC_OPEN_HEX)->click();
    ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok");
    int nLast = -1;
    for (const std::string& strText : m_statusTexts) {
        int nPercent = 0;
        if (std::sscanf(strText.c_str(), "Blank Check %d%%", &nPercent) != 1)
            continue;
        EXPECT_LE(nPercent - nLast, 5) << "no jump: " << strText;
        nLast = nPercent;
    }
    EXPECT_EQ(nLast, 100);
    EXPECT_EQ(ChipFlash(256), std::vector<BYTE>(image.begin(), image.begin() + 256));
}

TEST_F(WindowProgressTest, StopInTheMiddleOfA256KbAutoPowersTheChipDownAndSaysNoOk)
{
    const PartInfo& part = *FindPartByName("ATmega2560");
    CQuorixDlg& dlg = Open();
    const std::vector<BYTE> image = RandomBytes(part.FlashBytes(), 9);
    Load(image);
    bool bStopped = false;
    bool bStopEnabled = false;
    bool bAutoEnabled = true;
    QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress, [&](const QString& strText) {
        if (!bStopped && strText.startsWith(QLatin1String("Program Flash 40%"))) {
            bStopped = true;
            bStopEnabled = Button(IDC_STOP)->isEnabled();
            bAutoEnabled = Button(IDC_AUTO)->isEnabled();
            Button(IDC_STOP)->click();
        }
    });
    Button(IDC_AUTO)->click();

    ASSERT_TRUE(bStopped);
    EXPECT_TRUE(bStopEnabled) << "Stop is there while Auto runs";
    EXPECT_FALSE(bAutoEnabled) << "no second operation inside the first";
    EXPECT_THAT(Status(), StartsWith("Stopped during Program Flash 40%"));
    EXPECT_THAT(StatusLine(), HasSubstr("the chip is powered down, and may be partly programmed or erased"));
    const auto stop = std::find_if(m_statusTexts.begin(), m_statusTexts.end(),
                                   [](const std::string& strText) { return strText.starts_with("Stopped"); });
    ASSERT_NE(stop, m_statusTexts.end());
    EXPECT_TRUE(std::none_of(m_statusTexts.begin(), m_statusTexts.end(), [](const std::string& strText) {
        return strText.find("Ok") != std::string::npos && !strText.starts_with("Load Hex File Ok") &&
               !strText.starts_with("Erase Ok") && !strText.starts_with("Blank Ok");
    }));
    EXPECT_FALSE(m_chip.ProgrammingEnabled()) << "the chip is out of programming mode";
    EXPECT_EQ(m_chip.Flash().back(), 0xFF) << "nothing past the stop was written";
    EXPECT_NE(m_chip.Flash(), image);
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    EXPECT_FALSE(Button(IDC_STOP)->isEnabled());
    EXPECT_TRUE(Button(IDC_AUTO)->isEnabled()) << "the window is given back";

    // The chip is whole again for the next Auto.
    m_statusTexts.clear();
    Button(IDC_AUTO)->click();
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_EQ(m_chip.Flash(), image);
}

TEST_F(WindowProgressTest, EscapeStopsAReadAndNoFileIsWritten)
{
    CQuorixDlg& dlg = Open();
    bool bStopped = false;
    QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress, [&](const QString& strText) {
        if (!bStopped && strText.startsWith(QLatin1String("Read Flash 20%"))) {
            bStopped = true;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(m_pDlg.get(), &escape);
        }
    });
    m_strNextFile = QString::fromStdString(Path("backup.hex"));
    ChooseChipItem("Read Flash to File…");
    ASSERT_TRUE(bStopped);
    EXPECT_THAT(Status(), StartsWith("Stopped during Read Flash 20%"));
    EXPECT_THAT(StatusLine(), HasSubstr("the chip is powered down; nothing was written to it"));
    EXPECT_FALSE(std::filesystem::exists(Path("backup.hex")));
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
    EXPECT_TRUE(dlg.isVisible()) << "Escape during an operation does not close the window";
}

class ReloadTest : public WindowProgressTest {
protected:
    ReloadTest() : WindowProgressTest("ATmega328P") {}
};

TEST_F(ReloadTest, FileChangedOnDiskIsLoadedAgainBeforeProgram)
{
    CQuorixDlg& dlg = Open();
    Load(RandomBytes(2048, 10), "blink.hex");
    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok");
    Button(IDC_ERASE)->click();

    // A new build, of another size: the next Program takes it.
    const std::vector<BYTE> rebuilt = RandomBytes(3000, 11);
    WriteFile(Path("blink.hex"), HexText(rebuilt));
    m_statusTexts.clear();
    Button(IDC_PROGRAM)->click();
    EXPECT_EQ(Status(), "Program Flash Ok");
    EXPECT_THAT(m_statusTexts, testing::Contains("Reloaded blink.hex"));
    EXPECT_EQ(ChipFlash(rebuilt.size()), rebuilt);
    EXPECT_THAT(StatusLine(), StartsWith("ATmega328P on USBasp usb:001:"));
    EXPECT_EQ(dlg.windowTitle(), "Quorix - blink.hex");

    // Unchanged, it is not read again.
    m_statusTexts.clear();
    Button(IDC_VERIFY)->click();
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_THAT(m_statusTexts, testing::Not(testing::Contains("Reloaded blink.hex")));

    // A build that broke the file: nothing runs, and the window says why.
    WriteFile(Path("blink.hex"), ":00000001FF\n:10000000");
    const std::uint64_t nErasesBefore = m_chip.SeenCount(simulator::Instruction::ChipErase);
    Button(IDC_AUTO)->click();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("blink.hex"));
    EXPECT_EQ(static_cast<std::uint64_t>(m_chip.SeenCount(simulator::Instruction::ChipErase)), nErasesBefore);
    EXPECT_EQ(dlg.windowTitle(), "Quorix");
}

// --- the estimate itself

struct TimeLeftCase {
    DWORD dwElapsed;
    int nPos;
    const char* pszText;
};

class TimeLeftTest : public testing::TestWithParam<TimeLeftCase> {};

TEST_P(TimeLeftTest, IsTheRateOfTheWorkDoneAppliedToWhatIsLeft)
{
    const TimeLeftCase& c = GetParam();
    CTimeLeft timeLeft;
    timeLeft.Start(0, 1000, 4000);
    // Nothing for the first second; the rate counts from the first work.
    EXPECT_EQ(timeLeft.Text(0, 4500), "");
    EXPECT_EQ(timeLeft.Text(1, 5000), "");
    EXPECT_EQ(timeLeft.Text(1 + c.nPos, 5000 + c.dwElapsed), c.pszText);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeLeftTest,
                         testing::Values(TimeLeftCase{1999, 500, ""}, TimeLeftCase{60000, 49, ""},
                                         TimeLeftCase{2000, 499, "0:02 left"}, TimeLeftCase{60000, 250, "3:00 left"},
                                         TimeLeftCase{2000, 50, "0:38 left"}, TimeLeftCase{90000, 999, ""}));

}  // namespace
