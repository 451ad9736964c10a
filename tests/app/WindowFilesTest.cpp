// Program files in the window: the design's AT90S2313 on LPT1's cable keeps
// its own schedule and its HEX loader's image, takes an ELF that fits its
// buffer, and is told a larger file does not fit it before anything is
// written; a file dropped on the window loads as Open Hex File does; a file
// that does not load says why and leaves no image; Chip Information shows
// what quorix-cli info shows.
#include "ChipWindowBench.h"

#include "ChipInfoDlg.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using simulator::Instruction;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class DesignPartFileTest : public ChipWindowBench {
protected:
    DesignPartFileTest() : ChipWindowBench(DesignPart(), Reach::Cable) {}

    void OpenFile(const std::string& strName, const std::string& strBytes)
    {
        WriteFile(Path(strName), strBytes);
        m_strNextFile = QString::fromStdString(Path(strName));
        Button(IDC_OPEN_HEX)->click();
    }
};

TEST_F(DesignPartFileTest, ElfThatFitsTheBufferRunsTheDesignsOwnSchedule)
{
    Open();
    const std::vector<BYTE> image = RandomBytes(1024, 20);
    OpenFile("small.elf", ElfText(image));
    ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    Button(IDC_AUTO)->click();
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_EQ(ChipFlash(image.size()), image);
    // The design's blank check counts words to 93 %, the table's bytes to 100.
    EXPECT_THAT(m_statusTexts, testing::Contains("Blank Check 93%"));
    EXPECT_THAT(m_statusTexts, testing::Not(testing::Contains("Blank Check 100%")));
    EXPECT_THAT(StatusLine(), StartsWith("AT90S2313 on cable quorix on LPT1"));
}

TEST_F(DesignPartFileTest, HexFileItsLoaderTakesKeepsTheLoadersGapsOfZero)
{
    Open();
    // Two bytes at 0 and two at 0x10: the design's loader fills the gap with
    // 0x00, and its schedule programs every byte up to the last.
    OpenFile("gaps.hex", ":020000000102FB\n:020010000304E7\n:00000001FF\n");
    ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    Button(IDC_AUTO)->click();
    EXPECT_EQ(Status(), "Verfify Ok");
    EXPECT_EQ(ChipFlash(18), (std::vector<BYTE>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4}));
}

TEST_F(DesignPartFileTest, FileLargerThanTheBufferIsToldAndNothingIsWritten)
{
    CQuorixDlg& dlg = Open();
    OpenFile("big.hex", HexText(RandomBytes(4096, 21)));
    ASSERT_TRUE(m_messages.empty()) << "a 4 KB file loads: it is for a larger part";
    EXPECT_EQ(dlg.windowTitle(), "Quorix - big.hex");
    for (int nID : {IDC_AUTO, IDC_PROGRAM, IDC_VERIFY}) {
        m_messages.clear();
        Button(nID)->click();
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The Hex file does not fit the AT90S2313: it has 2048 bytes "
                                                           "of flash. Nothing was written."})
            << nID;
    }
    EXPECT_EQ(m_chip.SeenCount(Instruction::ChipErase), 0);
    EXPECT_EQ(m_chip.SeenCount(Instruction::WriteFlash), 0);
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
}

TEST_F(DesignPartFileTest, FileThatDoesNotLoadSaysWhyAndLeavesNoImage)
{
    CQuorixDlg& dlg = Open();
    OpenFile("blink.hex", HexText(RandomBytes(64, 22)));
    ASSERT_EQ(dlg.windowTitle(), "Quorix - blink.hex");
    OpenFile("broken.hex", ":020000000102FB\n:1000000001\n");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText, HasSubstr("broken.hex"));
    EXPECT_THAT(m_messages[0].strText, HasSubstr("line 2"));
    EXPECT_THAT(m_messages[0].strText, HasSubstr("Quorix loads Intel HEX, ELF"));
    EXPECT_EQ(Status(), "Load Hex File Failed");
    EXPECT_EQ(dlg.windowTitle(), "Quorix");
    m_messages.clear();
    Button(IDC_AUTO)->click();
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"No Hex File loaded"});
}

TEST_F(DesignPartFileTest, DroppedFileLoadsAsOpenHexFileDoes)
{
    CQuorixDlg& dlg = Open();
    const std::vector<BYTE> image = RandomBytes(512, 23);
    WriteFile(Path("dropped.bin"), std::string(image.begin(), image.end()));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("dropped.bin")))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &drop);
    EXPECT_EQ(dlg.windowTitle(), "Quorix - dropped.bin");
    EXPECT_EQ(StatusLine(), "dropped.bin: 512 bytes of flash (raw binary)");
    Button(IDC_AUTO)->click();
    EXPECT_EQ(ChipFlash(image.size()), image);
}

class ChipInformationTest : public ChipWindowBench {
protected:
    ChipInformationTest() : ChipWindowBench(*FindPartByName("ATmega328P"), Reach::Usbasp) {}
};

TEST_F(ChipInformationTest, ShowsWhatInfoShows)
{
    Open();
    std::string strText;
    WithModal([this] { ChooseChipItem("Chip Information…"); },
              [&strText](QWidget* pModal) {
                  auto* pDlg = qobject_cast<CChipInfoDlg*>(pModal);
                  ASSERT_NE(pDlg, nullptr);
                  strText = pDlg->Text().toStdString();
              });
    EXPECT_THAT(strText, StartsWith("Signature 1E 95 0F: ATmega328P\n"
                                    "Flash: 32768 bytes (16384 words, 256 pages of 64 words)\n"
                                    "EEPROM: 1024 bytes (256 pages of 4 bytes)\n"));
    EXPECT_THAT(strText, HasSubstr("\nLock bits: 0xFF (programmed: none)\n"));
    EXPECT_THAT(strText, HasSubstr("\nLow fuse: 0x62 (programmed: CKDIV8 SUT0 CKSEL3 CKSEL2 CKSEL0; factory 0x62)\n"));
    EXPECT_THAT(strText, HasSubstr("\nClock: 1 MHz (by its fuses)\n"));
    EXPECT_FALSE(m_chip.ProgrammingEnabled());
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

}  // namespace
