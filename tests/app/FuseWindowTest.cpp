// The fuse window on an ATmega328P through the USBasp, driven as a user
// would: it shows the factory values by bit name with what each bit does and
// the clock they select, refuses each value that would cut the chip off with
// its reason and writes nothing, asks a second time, naming what the chip
// will need, before it writes one anyway, never writes a reserved value,
// and writes a harmless change that then reads back; an ELF's fuse section
// is shown and reaches the chip only through Write.
#include "ChipWindowBench.h"

#include "FuseDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Works CFuseDlg by the object names and button texts of its widgets, so renaming one fails these
// tests. Message boxes are answered by ChipWindowBench: a Yes/No question gets m_nAnswer, which is
// IDNO until a test changes it, and each box is kept in m_messages in the order shown.
class FuseWindowTest : public ChipWindowBench {
protected:
    FuseWindowTest() : ChipWindowBench(*FindPartByName("ATmega328P"), Reach::Usbasp) {}

    // Opens the window from the context menu and runs onWindow with it.
    void WithFuseWindow(const std::function<void(CFuseDlg&)>& onWindow)
    {
        // The menu item runs the dialog's modal loop, and onWindow is called from inside that
        // loop. WithModal then rejects the dialog if it is still open, so it has closed by the
        // time this returns and locals captured by reference outlive it.
        WithModal([this] { ChooseChipItem("Fuses and Lock Bits…"); },
                  [&onWindow](QWidget* pModal) {
                      auto* pDlg = qobject_cast<CFuseDlg*>(pModal);
                      ASSERT_NE(pDlg, nullptr);
                      onWindow(*pDlg);
                  });
    }

    // Finds a child by object name: "low" and "high" are the edits of whole bytes, "low.7" is the
    // tick box of bit 7 of the low byte. A miss is recorded as a failure and gives null.
    template <typename Widget>
    static Widget* Named(const CFuseDlg& dlg, const char* pszName)
    {
        auto* pWidget = dlg.findChild<Widget*>(QString::fromLatin1(pszName));
        EXPECT_NE(pWidget, nullptr) << pszName;
        return pWidget;
    }

    // Compares the whole text, so that "Write" does not find "Write anyway…".
    static QPushButton* ButtonLabelled(const CFuseDlg& dlg, const QString& strText)
    {
        for (QPushButton* pButton : dlg.findChildren<QPushButton*>()) {
            if (pButton->text() == strText)
                return pButton;
        }
        ADD_FAILURE() << "no button " << strText.toStdString();
        return nullptr;
    }

    // Types the whole byte into its edit, as a user does.
    static void Type(const CFuseDlg& dlg, const char* pszByte, const QString& strText)
    {
        QLineEdit* pEdit = Named<QLineEdit>(dlg, pszByte);
        // With everything selected the first key replaces the byte shown; otherwise the digits
        // would be added to it.
        pEdit->selectAll();
        QTest::keyClicks(pEdit, strText);
    }

    // Only the boxes that ask Yes or No, out of all those shown so far. Refusals stay out, which
    // lets a test tell being told from being asked.
    std::vector<ShownMessage> Questions() const
    {
        std::vector<ShownMessage> questions;
        for (const ShownMessage& message : m_messages) {
            if ((message.nType & MB_TYPEMASK) == MB_YESNO)
                questions.push_back(message);
        }
        return questions;
    }
};

TEST_F(FuseWindowTest, ShowsTheFactoryValuesByBitNameWithTheClockInWords)
{
    Open();
    ASSERT_EQ(m_chip.Fuses()[0], 0x62);
    // A fuse bit reads 0 when programmed, so a tick stands for a 0. Low 0x62 is 0110 0010: bit 7
    // is ticked and bit 6 is not. High 0xD9 is 1101 1001: bit 5 is ticked.
    WithFuseWindow([](CFuseDlg& dlg) {
        EXPECT_EQ(Named<QLineEdit>(dlg, "low")->text(), "62");
        EXPECT_EQ(Named<QLineEdit>(dlg, "high")->text(), "D9");
        const QCheckBox* pCkdiv8 = Named<QCheckBox>(dlg, "low.7");
        EXPECT_EQ(pCkdiv8->text(), "CKDIV8: divide the clock by 8");
        EXPECT_TRUE(pCkdiv8->isChecked()) << "programmed at the factory";
        EXPECT_FALSE(Named<QCheckBox>(dlg, "low.6")->isChecked()) << "CKOUT";
        EXPECT_TRUE(Named<QCheckBox>(dlg, "high.5")->isChecked()) << "SPIEN";
        EXPECT_THAT(Named<QCheckBox>(dlg, "high.7")->text().toStdString(), StartsWith("RSTDISBL: RESET becomes"));
        EXPECT_EQ(Named<QLabel>(dlg, "clock")->text(), "Clock: internal 8 MHz RC oscillator, divided by 8: 1 MHz");
        const std::string strLock = Named<QLabel>(dlg, "lock")->text().toStdString();
        EXPECT_THAT(strLock, HasSubstr("Lock bits: 0xFF (programmed: none)"));
        EXPECT_THAT(strLock, HasSubstr("> none programmed prevents nothing"));
        EXPECT_THAT(strLock, HasSubstr("LB1 and LB2 programmed prevents programming and reading of flash"));
    });
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
}

// One value that would cut the chip off. pszByte serves both as the edit's object name and as the
// byte's name in the refusal, and pszTyped both as the keys typed and as the hex digits expected
// there. pszReason must follow them in the refusal; pszNeed must appear in the question asked
// afterwards.
struct DangerousCase {
    const char* pszName;
    const char* pszByte;
    const char* pszTyped;
    const char* pszReason;
    const char* pszNeed;
};

class DangerousFuseTest : public FuseWindowTest, public testing::WithParamInterface<DangerousCase> {};

TEST_P(DangerousFuseTest, IsRefusedWithItsReasonAndAskedAgainBeforeAnythingIsWritten)
{
    const DangerousCase& c = GetParam();
    Open();
    // A copy, since auto drops any reference; the chip's later state is compared with it.
    const auto before = m_chip.Fuses();
    WithFuseWindow([&](CFuseDlg& dlg) {
        Type(dlg, c.pszByte, c.pszTyped);
        ButtonLabelled(dlg, "Write")->click();
        // A failed ASSERT leaves only this lambda, so the comparison of the fuses after the window
        // has closed still runs.
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_THAT(m_messages[0].strText, StartsWith("refusing to write the fuses; nothing was written:\n  " +
                                                      std::string(c.pszByte) + "=0x" + c.pszTyped + " " + c.pszReason));
        EXPECT_EQ(m_messages[0].nType & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_TRUE(Questions().empty());
        EXPECT_EQ(m_chip.Fuses(), before);

        // The second step asks, naming what the chip will need; No keeps it.
        m_nAnswer = IDNO;
        QPushButton* pAnyway = ButtonLabelled(dlg, "Write anyway…");
        ASSERT_TRUE(pAnyway->isEnabled());
        pAnyway->click();
        ASSERT_EQ(Questions().size(), 1u);
        EXPECT_THAT(Questions()[0].strText, HasSubstr(c.pszNeed));
        // The No uses up the offer: the button is greyed again.
        EXPECT_FALSE(pAnyway->isEnabled());
    });
    EXPECT_EQ(m_chip.Fuses(), before);
}

// Each value changes one field of the factory bytes, high 0xD9 and low 0x62. 0x59 clears bit 7,
// 0x99 clears bit 6 and 0xF9 sets bit 5 of the high byte; 0x60, 0x64 and 0x6F change only the low
// four bits of the low byte, CKSEL3..0.
INSTANTIATE_TEST_SUITE_P(
    Values, DangerousFuseTest,
    testing::Values(
        DangerousCase{"Rstdisbl", "high", "59", "programs RSTDISBL (high fuse bit 7)", "high-voltage programming"},
        DangerousCase{"Dwen", "high", "99", "programs DWEN (high fuse bit 6)", "a debugWIRE tool"},
        DangerousCase{"SpienOff", "high", "F9", "unprograms SPIEN (high fuse bit 5)", "high-voltage programming"},
        DangerousCase{"ExternalClock", "low", "60", "sets CKSEL3..0 (low fuse) to 0000, the external clock",
                      "an external clock signal"},
        DangerousCase{"WatchCrystal", "low", "64", "sets CKSEL3..0 (low fuse) to 0100, the low-frequency crystal",
                      "a 32.768 kHz watch crystal"},
        DangerousCase{"Crystal", "low", "6F", "sets CKSEL3..0 (low fuse) to 1111, the crystal oscillator",
                      "a crystal or ceramic resonator on XTAL1-XTAL2"}),
    [](const testing::TestParamInfo<DangerousCase>& info) { return info.param.pszName; });

TEST_F(FuseWindowTest, WriteAnywayWritesOnlyAfterTheSecondYes)
{
    Open();
    WithFuseWindow([this](CFuseDlg& dlg) {
        Type(dlg, "low", "6F");
        ButtonLabelled(dlg, "Write")->click();
        // Yes is set only after the plain Write, so the single question counted below comes from
        // the second button.
        m_nAnswer = IDYES;
        ButtonLabelled(dlg, "Write anyway…")->click();
        ASSERT_EQ(Questions().size(), 1u);
        EXPECT_THAT(Questions()[0].strText, StartsWith("Write low=0x6F anyway? From then on the ATmega328P needs:"));
    });
    EXPECT_EQ(m_chip.Fuses()[0], 0x6F);
}

TEST_F(FuseWindowTest, ReservedValueIsNeverWritten)
{
    Open();
    const auto before = m_chip.Fuses();
    WithFuseWindow([this](CFuseDlg& dlg) {
        Type(dlg, "low", "61");
        // Yes is ready beforehand, so any question would be agreed to; the value must still not
        // reach the chip. The stop icon sets this refusal apart from the exclamation mark of a
        // dangerous value, which can be written anyway.
        m_nAnswer = IDYES;
        ButtonLabelled(dlg, "Write")->click();
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_THAT(m_messages[0].strText, HasSubstr("which the ATmega328P's data sheet reserves"));
        EXPECT_EQ(m_messages[0].nType & MB_ICONMASK, MB_ICONSTOP);
        EXPECT_FALSE(ButtonLabelled(dlg, "Write anyway…")->isEnabled());
    });
    EXPECT_EQ(m_chip.Fuses(), before);
}

TEST_F(FuseWindowTest, HarmlessChangeByTickWritesAndReadsBack)
{
    Open();
    WithFuseWindow([this](CFuseDlg& dlg) {
        // Clicking the ticked box unprograms the bit, which sets it to 1: 0x62 with bit 7 set is
        // 0xE2, and the clock is no longer divided.
        Named<QCheckBox>(dlg, "low.7")->click();
        EXPECT_EQ(Named<QLineEdit>(dlg, "low")->text(), "E2");
        EXPECT_EQ(Named<QLabel>(dlg, "clock")->text(), "Clock: internal 8 MHz RC oscillator");
        m_nAnswer = IDYES;
        ButtonLabelled(dlg, "Write")->click();
        ASSERT_EQ(Questions().size(), 1u);
        EXPECT_EQ(Questions()[0].strText, "Write low=0xE2 to the ATmega328P?");
        EXPECT_EQ(m_chip.Fuses()[0], 0xE2);
        EXPECT_THAT(Named<QLabel>(dlg, "result")->text().toStdString(),
                    StartsWith("Fuses written and read back: low=0xE2"));
        EXPECT_EQ(dlg.Value(FuseByte::Low), 0xE2) << "shown as read again";

        ButtonLabelled(dlg, "Factory values")->click();
        EXPECT_EQ(Named<QLineEdit>(dlg, "low")->text(), "62");
        EXPECT_EQ(m_chip.Fuses()[0], 0xE2) << "shown, not written";
    });
    // The question was the only box: success is told in the window's result label.
    EXPECT_EQ(m_messages.size(), 1u) << testing::PrintToString(MessageTexts());
}

TEST_F(FuseWindowTest, ElfFuseSectionIsShownAndWrittenOnlyThroughWrite)
{
    const std::string strElf = Path("blink.elf");
    // The fuse section holds the low byte first, then the high one. 0xD9 is the factory's high
    // byte, so only the low byte differs from the chip.
    WriteFile(strElf, ElfText(RandomBytes(256, 3), {}, {0xE2, 0xD9}));
    CQuorixDlg& dlg = Open();
    m_strNextFile = QString::fromStdString(strElf);
    Button(IDC_OPEN_HEX)->click();
    EXPECT_THAT(StatusLine(), HasSubstr("fuses low=0xE2 high=0xD9"));
    Button(IDC_AUTO)->click();
    EXPECT_EQ(m_chip.Fuses()[0], 0x62) << "Auto writes no fuse";
    WithFuseWindow([this](CFuseDlg& fuses) {
        // The button carries the name of the file loaded in the main window. Pressing it fills the
        // edits and leaves the chip at 0x62 until Write is confirmed.
        ButtonLabelled(fuses, "Values from blink.elf")->click();
        EXPECT_EQ(Named<QLineEdit>(fuses, "low")->text(), "E2");
        EXPECT_EQ(m_chip.Fuses()[0], 0x62);
        m_nAnswer = IDYES;
        ButtonLabelled(fuses, "Write")->click();
    });
    EXPECT_EQ(m_chip.Fuses()[0], 0xE2);
    EXPECT_EQ(dlg.windowTitle(), "Quorix - blink.elf");
}

}  // namespace
