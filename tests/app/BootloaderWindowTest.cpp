// The window with an Arduino Uno on /dev/ttyACM2, its own bootloader the
// programmer: offered in the port's submenu, whose title names the board
// as the kernel does; chosen there, Auto uploads through it (each page
// erased as it is written, no chip erase), and what the bootloader cannot
// do (Erase, Lock 1 and Lock 2) is refused on the bar and in a box,
// naming the way round, with the chip left as it was.
#include "ArduinoBoards.h"
#include "QuorixTestBench.h"
#include "Resource.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>

using testing::HasSubstr;

namespace {

constexpr const char* kPort = "/dev/ttyACM2";

class BootloaderWindowTest : public QuorixTestBench {
protected:
    BootloaderWindowTest()
        : m_facts(simulator::ArduinoBoardAt(kPort)),
          m_unoChip([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName(m_facts.pszPart))
    {
        simulator::BurnBootloader(m_unoChip, m_facts);
        m_pUno = simulator::MakeArduinoBoard(m_machine, m_unoChip, m_facts);
        m_machine.SerialBus().Add(kPort, platform::SimulatedSerialPorts::State::Available, m_pUno.get(),
                                  simulator::DescriptionOf(m_facts));
    }

    ~BootloaderWindowTest() override
    {
        // The window's connection goes before the board it talks to.
        m_pDlg.reset();
    }

    // Chooses the bootloader on the Uno's port from the window's menu.
    void ChooseUno()
    {
        OpenWindow(1);
        CableMenu(kEntry);
    }

    // The titles of the Cable menu's submenus: one for each serial port.
    QStringList PortMenus()
    {
        QStringList titles;
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
        QTimer::singleShot(20, [&titles] {
            auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(pMenu, nullptr);
            for (const QAction* pAction : pMenu->actions().back()->menu()->actions()) {
                if (pAction->menu() != nullptr)
                    titles << pAction->text();
            }
            pMenu->close();
        });
        QApplication::sendEvent(m_pDlg.get(), &rightClick);
        return titles;
    }

    // The Uno's flash as the maker left it, these bytes written from 0.
    std::vector<BYTE> UnoFlashWith(const std::vector<BYTE>& bytes) const
    {
        std::vector<BYTE> flash(m_unoChip.Flash().size(), 0xFF);
        std::copy(bytes.begin(), bytes.end(), flash.begin());
        const std::vector<BYTE> code = simulator::BootloaderCodeBytes(m_facts);
        std::copy(code.begin(), code.end(), flash.begin() + m_facts.nCodeAt);
        return flash;
    }

    static inline const QString kEntry = QStringLiteral("Arduino bootloader on /dev/ttyACM2");
    const simulator::ArduinoBoardFacts& m_facts;
    simulator::TargetDevice m_unoChip;
    std::unique_ptr<simulator::BootloaderBoard> m_pUno;
};

TEST_F(BootloaderWindowTest, TheMenuNamesTheBoardAndKeepsTheChoice)
{
    OpenWindow(1);
    const QStringList menus = PortMenus();
    EXPECT_TRUE(menus.contains("/dev/ttyACM2: Arduino Uno (2341:0043, serial 75833353035351E0D1A2)"))
        << menus.join("; ").toStdString();
    EXPECT_TRUE(CableMenu(kEntry).names.contains(kEntry));
    EXPECT_EQ(CableMenu().ticked, QStringList{kEntry});
    EXPECT_EQ(Stored("PROGRAMMER"), "bootloader");
    EXPECT_EQ(Stored("PROGRAMMER PORT"), kPort);
    EXPECT_EQ(m_pDlg->ProgrammerText(), "Programmer: Arduino bootloader on /dev/ttyACM2");
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), HasSubstr("no chip erase"));
    m_pDlg.reset();
    OpenWindow(1);
    EXPECT_EQ(CableMenu().ticked, QStringList{kEntry});
}

TEST_F(BootloaderWindowTest, AutoUploadsThroughTheBootloaderWithoutAChipErase)
{
    ChooseUno();
    const std::vector<BYTE> lpt1Before = m_device.Flash();
    SetImage(511);
    Click(IDC_AUTO);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
    EXPECT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    EXPECT_EQ(m_unoChip.Flash(), UnoFlashWith({m_pDlg->m_flashImage, m_pDlg->m_flashImage + 512}));
    EXPECT_EQ(m_unoChip.Fuses(), m_facts.fuses);
    EXPECT_EQ(m_device.Flash(), lpt1Before) << "LPT1's chip is not the Uno's";
    Click(IDC_VERIFY);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(), QStringLiteral("Verfify Ok"));
}

TEST_F(BootloaderWindowTest, EraseAndTheLockButtonsAreRefusedInWordsAndChangeNothing)
{
    ChooseUno();
    SetImage(127);
    Click(IDC_PROGRAM);
    ASSERT_TRUE(m_messages.empty()) << testing::PrintToString(MessageTexts());
    const std::vector<BYTE> flash = m_unoChip.Flash();
    Click(IDC_ERASE);
    EXPECT_EQ(m_pDlg->m_progress.GetWindowText(),
              QStringLiteral("Erase refused: no chip erase through this programmer"));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_THAT(m_messages[0].strText,
                HasSubstr("The optiboot 4.4 bootloader on /dev/ttyACM2 cannot erase the chip: it erases each flash "
                          "page as it writes it"));
    EXPECT_THAT(m_messages[0].strText, HasSubstr("An ISP programmer on the board's ICSP header"));
    for (const int nLock : {IDC_LOCK1, IDC_LOCK2}) {
        m_messages.clear();
        qobject_cast<QRadioButton*>(m_pDlg->GetDlgItem(nLock))->click();
        Click(IDC_LOCKBIT);
        EXPECT_EQ(m_pDlg->m_progress.GetWindowText(),
                  QStringLiteral("Lock bits refused: not written through this programmer"));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_THAT(m_messages[0].strText, HasSubstr("cannot program the lock bits"));
        EXPECT_THAT(m_messages[0].strText, HasSubstr("Nothing was changed."));
    }
    EXPECT_EQ(m_unoChip.Flash(), flash);
    EXPECT_EQ(m_unoChip.LockBits(), m_facts.byLock);
}

// A board pulled out during Auto: told in a box, never "Ok".
TEST_F(BootloaderWindowTest, AFailedUploadIsToldNeverOk)
{
    ChooseUno();
    SetImage(1023);
    m_pUno->UnplugAfter(12);
    Click(IDC_AUTO);
    EXPECT_THAT(m_pDlg->m_progress.GetWindowText().toStdString(), testing::Not(HasSubstr("Ok")));
    ASSERT_FALSE(m_messages.empty());
    EXPECT_THAT(testing::PrintToString(MessageTexts()), HasSubstr("went away"));
}

}  // namespace
