/*
 * Opens the main window against a simulated PC and checks its controls, its modal windows, its
 * message boxes and the text of its profile file. Stored settings are written before OpenWindow,
 * because the window takes them in while it starts; the window is then worked by clicks and
 * events, and the results are read from the controls or from the file. Modal windows run inside
 * the call that opens them, so a ModalWatcher or a short timer has to be in place before that
 * call. Message boxes of the fixture tests are collected in m_messages, except where a test asks
 * for real ones.
 */
#include "Cables.h"
#include "ModalWatcher.h"
#include "PrivateProfile.h"
#include "Quorix.h"
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. It is read
// without the Text flag, so line ends are compared exactly as they were written.
QString ReadFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

}  // namespace

class MainWindowTest : public QuorixTestBench {
protected:
    // nID must belong to a QLineEdit: static_cast checks nothing at run time. The same holds for
    // Ticked and radio buttons.
    QString EditText(int nID) const { return static_cast<QLineEdit*>(m_pDlg->GetDlgItem(nID))->text(); }
    bool Ticked(int nID) const { return static_cast<QRadioButton*>(m_pDlg->GetDlgItem(nID))->isChecked(); }
    // Reads the file anew at each call, so a test can compare its state before and after a step.
    QString Profile() const { return ReadFile(m_app.GetProfilePath()); }
};

TEST_F(MainWindowTest, FirstStartShowsTheNoticeBeforeTheWindowAndStoresTheDelays)
{
    // Must exist before OpenWindow, since the notice comes up while the window is still starting.
    ModalWatcher watcher;
    OpenWindow(0);
    // ASSERT and not EXPECT: the lines below index the first entry, which an empty list does not
    // have.
    ASSERT_EQ(watcher.SeenWindows().size(), 1u);
    EXPECT_EQ(watcher.SeenWindows()[0].strTitle, "First Run QUORIX");
    EXPECT_FALSE(watcher.SeenWindows()[0].bParentVisible) << "the notice comes before the main window";
    for (int nID : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
        EXPECT_FALSE(Ticked(nID));
    EXPECT_EQ(EditText(IDC_DELAY_BIT), "1");
    EXPECT_EQ(EditText(IDC_DELAY_BYTE), "1");
    // The whole file is compared, which also shows that no LPT PORT is stored as long as the user
    // has chosen none.
    EXPECT_EQ(Profile(), "[Quorix]\nDELAY BIT=1\nDELAY BYTE=1\n");
    EXPECT_FALSE(m_pDlg->m_port.IsOpen());
}

TEST_F(MainWindowTest, StoredPortIsOpenedAndTicked)
{
    ModalWatcher watcher;
    OpenWindow(2);
    // With a port stored, the start is no longer a first one and the notice stays away.
    EXPECT_TRUE(watcher.SeenWindows().empty());
    EXPECT_TRUE(Ticked(IDC_LPT2));
    EXPECT_FALSE(Ticked(IDC_LPT1));
    ASSERT_TRUE(m_pDlg->m_port.IsOpen());
    // The base address tells the ports apart: 0x278 is LPT2, while 0x378 would mean that LPT1 had
    // been opened.
    EXPECT_EQ(m_pDlg->m_port.GetPortInfo().m_nBaseAddress, 0x278);
}

TEST_F(MainWindowTest, PortButtonsTellWhichPortEachIs)
{
    OpenWindow();
    // The simulated PC's ports have no interrupt to mention.
    EXPECT_EQ(m_pDlg->GetDlgItem(IDC_LPT1)->toolTip(),
              QStringLiteral("LPT1 at 0x378\nCable: quorix (reset=3,sck=2,mosi=1,miso=10)"));
    EXPECT_EQ(m_pDlg->GetDlgItem(IDC_LPT2)->toolTip(),
              QStringLiteral("LPT2 at 0x278\nCable: quorix (reset=3,sck=2,mosi=1,miso=10)"));
    // The simulated PC has no third port.
    EXPECT_TRUE(m_pDlg->GetDlgItem(IDC_LPT3)->toolTip().isEmpty());
}

TEST_F(MainWindowTest, PortOutsideOneToThreeOpensNothingAndTicksNothing)
{
    ModalWatcher watcher;
    // 5 is a stored value, though no button stands for it: the window neither falls back to
    // another port nor takes this for a first start, so no notice appears.
    OpenWindow(5);
    EXPECT_TRUE(watcher.SeenWindows().empty());
    for (int nID : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
        EXPECT_FALSE(Ticked(nID));
    EXPECT_FALSE(m_pDlg->m_port.IsOpen());
}

TEST_F(MainWindowTest, StoredPortThatCannotBeOpenedIsReportedAndStartUpGoesOn)
{
    m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    // Written by hand because OpenWindow(0) leaves the stored port as it is: the message below is
    // about LPT3, which this PC does not have.
    m_app.WriteProfileInt("Quorix", "LPT PORT", 3);
    OpenWindow(0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText,
              "LPT3: No such file or directory\n  LPT3 does not exist\n  The parallel ports of "
              "this PC:\n  LPT1 at 0x378\n  LPT2 at 0x278");
    EXPECT_EQ(m_messages[0].nType, MB_ICONSTOP);
    EXPECT_EQ(EditText(IDC_DELAY_BIT), "1") << "the delays are still loaded";
    EXPECT_FALSE(Ticked(IDC_LPT3));
}

TEST_F(MainWindowTest, LargeStoredDelayIsShownAndNotRewritten)
{
    m_app.WriteProfileInt("Quorix", "DELAY BIT", 25);
    m_app.WriteProfileInt("Quorix", "DELAY BYTE", 3);
    // Taken after both delays are written, plus the one line OpenWindow(1) is expected to add. If
    // start-up wrote back a changed delay, say a smaller value for the 25, the comparison at the
    // end would fail.
    const QString strBefore = Profile() + "LPT PORT=1\n";
    OpenWindow(1);
    EXPECT_EQ(EditText(IDC_DELAY_BIT), "25");
    EXPECT_EQ(m_pDlg->m_nDelayBit, 25u);
    EXPECT_EQ(Profile(), strBefore);
}

TEST_F(MainWindowTest, SelectingAPortStoresItAndLeavesTheOpenPortAlone)
{
    OpenWindow(1);
    // click() acts like the user and emits clicked; setChecked() would move the tick without that
    // signal.
    static_cast<QRadioButton*>(m_pDlg->GetDlgItem(IDC_LPT3))->click();
    EXPECT_EQ(m_app.GetProfileInt("Quorix", "LPT PORT", 0), 3);
    EXPECT_TRUE(Ticked(IDC_LPT3));
    EXPECT_FALSE(Ticked(IDC_LPT1));
    // Still LPT1's address although 3 is now stored: after a selection the stored port and the
    // open one may differ.
    EXPECT_EQ(m_pDlg->m_port.GetPortInfo().m_nBaseAddress, 0x378);
}

TEST_F(MainWindowTest, AboutItemOpensTheAboutBox)
{
    OpenWindow(1);
    {
        // Confined to this block so that the F1 box is not counted together with the one opened
        // from the menu below.
        ModalWatcher watcher;
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers at once and does not take ownership, so the event may live on the
        // stack and the box has been seen by the time the call returns.
        QApplication::sendEvent(m_pDlg.get(), &f1);
        ASSERT_EQ(watcher.SeenWindows().size(), 1u);
        EXPECT_EQ(watcher.SeenWindows()[0].strTitle, "About Quorix");
    }

    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
    ModalWatcher menuWatcher;
    // Started before the right click is sent, because the menu keeps that call busy until it
    // closes; the timer fires meanwhile and works the open menu.
    QTimer::singleShot(20, [] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failed ASSERT leaves only this lambda, not the test around it.
        ASSERT_NE(pMenu, nullptr);
        // A separator is an action too, but one without text: hence the "" before "&Cable" in the
        // expected list.
        QStringList texts;
        for (const QAction* pAction : pMenu->actions())
            texts << pAction->text();
        EXPECT_EQ(texts,
                  (QStringList{"&About Quorix...", "Read Flash to File…", "Read EEPROM to File…",
                               "Write EEPROM from File…", "Fuses and Lock Bits…", "Chip Information…", "", "&Cable"}))
            << "About, the chip's items, then the cables";
        // Index 0 is the About item, as the list above requires. The box it opens is recorded by
        // menuWatcher.
        pMenu->actions()[0]->trigger();
        pMenu->close();
    });
    QApplication::sendEvent(m_pDlg.get(), &rightClick);
    ASSERT_EQ(menuWatcher.SeenWindows().size(), 1u);
    EXPECT_EQ(menuWatcher.SeenWindows()[0].strTitle, "About Quorix");
}

TEST_F(MainWindowTest, RealMessageBoxesAreCaptionedWithTheApplicationName)
{
    // With no presenter set, AfxMessageBox puts up real boxes, which the watcher can see, and
    // m_messages gets nothing.
    SetMessageBoxPresenter({});
    OpenWindow(1);
    ModalWatcher watcher;
    AfxMessageBox("Verify Error");
    AfxMessageBox("Broken", MB_ICONSTOP);
    ASSERT_EQ(watcher.SeenWindows().size(), 2u);
    EXPECT_EQ(watcher.SeenWindows()[0].strTitle, AfxGetAppName().toStdString());
    EXPECT_EQ(watcher.SeenWindows()[0].strText, "Verify Error");
    // The first call passes no type and so has no icon; MB_ICONSTOP on the second becomes Qt's
    // Critical.
    EXPECT_EQ(watcher.SeenWindows()[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(watcher.SeenWindows()[0].bParentVisible) << "owned by the main window";
    EXPECT_EQ(watcher.SeenWindows()[1].icon, QMessageBox::Critical);
}

// A PC with a parallel port that cannot be opened, and the parallel port's
// cable as the programmer: the design's stop. (Without any parallel port
// the window starts: see NoParallelPortWindowTest.)
TEST(StartUpTest, FailingPortSetUpShowsItsMessageAndNoWindow)
{
    platform::SimulatedMachine machine;
    machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Denied);
    platform::InstallMachine(&machine);
    QTemporaryDir profileDir;
    std::vector<ShownMessage> messages;
    // Answers IDOK at once, so that Run is not held up by a box nobody could close.
    SetMessageBoxPresenter([&](QWidget*, const QString& strText, UINT nType) {
        messages.push_back({strText.toStdString(), nType});
        return IDOK;
    });
    CQuorixApp app;
    app.SetProfilePath(profileDir.filePath("quorix.ini"));
    // Run has to come back by itself with 1: nothing in this test would end an event loop.
    EXPECT_EQ(app.Run(), 1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].strText, "No such device");
    EXPECT_EQ(messages[0].nType, MB_ICONSTOP);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    // The presenter refers to the local `messages` and the installed machine is a local as well,
    // so both are taken out before they go out of scope.
    SetMessageBoxPresenter({});
    platform::InstallMachine(nullptr);
}

// --- the cable menu

class CableMenuTest : public MainWindowTest {};

TEST_F(CableMenuTest, ListsEveryCableTheTickedOneFirstAndStoresTheChoice)
{
    OpenWindow(1);
    // The lists describe the menu as it stood when it opened, before the choice took effect:
    // "quorix" is still first and ticked here, and stk200 appears only in the second call.
    const auto [names, ticked] = CableMenu(QStringLiteral("stk200"));
    EXPECT_EQ(names.size(), static_cast<qsizetype>(CablesOn(CableConnector::Parallel).size()));
    EXPECT_EQ(names.value(0), "quorix");
    EXPECT_EQ(ticked, QStringList{"quorix"});
    EXPECT_TRUE(Profile().contains("CABLE=stk200\n")) << Profile().toStdString();
    EXPECT_EQ(m_pDlg->m_link.Cable().strName, "stk200");
    EXPECT_TRUE(
        m_pDlg->GetDlgItem(IDC_LPT1)->toolTip().contains("Cable: stk200 (reset=9,sck=6,mosi=7,miso=10,buff=4,5)"));

    const auto [namesAfter, tickedAfter] = CableMenu();
    EXPECT_EQ(namesAfter.value(0), "stk200");
    EXPECT_EQ(tickedAfter, QStringList{"stk200"});
}

TEST_F(CableMenuTest, StoredCableAndTheUsersOwnAreLoaded)
{
    const CPrivateProfile profile(m_app.GetProfilePath());
    // The row goes under Cables and the choice of it under Quorix; both must be in the file before
    // the window opens.
    ASSERT_TRUE(profile.WriteString("Cables", "bench", "reset=~4,sck=3,mosi=2,miso=10,vcc=9"));
    ASSERT_TRUE(profile.WriteString("Quorix", "CABLE", "bench"));
    OpenWindow(1);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_pDlg->m_link.Cable().PinsText(), "reset=~4,sck=3,mosi=2,miso=10,vcc=9");
    const auto [names, ticked] = CableMenu();
    EXPECT_EQ(names.value(0), "bench");
    EXPECT_EQ(ticked, QStringList{"bench"});
    // CablesOn counts the program's own parallel cables; the extra one is the user's "bench".
    EXPECT_EQ(names.size(), static_cast<qsizetype>(CablesOn(CableConnector::Parallel).size() + 1));
}

TEST_F(CableMenuTest, BadStoredCableIsReportedNamingIt)
{
    const CPrivateProfile profile(m_app.GetProfilePath());
    // reset and sck both claim pin 3, which makes the row unusable.
    ASSERT_TRUE(profile.WriteString("Cables", "bench", "reset=3,sck=3,mosi=2,miso=10"));
    ASSERT_TRUE(profile.WriteString("Quorix", "CABLE", "bench"));
    OpenWindow(1);
    // One box carries both complaints: the row is refused, and so the stored choice "bench" names
    // a cable that is not known.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].strText.find("cable bench: sck: pin 3 is already used by reset"), std::string::npos)
        << m_messages[0].strText;
    EXPECT_NE(m_messages[0].strText.find("CABLE: unknown cable 'bench'"), std::string::npos) << m_messages[0].strText;
}

TEST_F(CableMenuTest, AboutBoxNamesTheCableInUse)
{
    OpenWindow(1);
    CableMenu(QStringLiteral("dapa"));
    QString strShown;
    // The label is read while the box is open, and its text is copied out before close() ends the
    // modal call. strShown is declared outside the lambda, so it is still there to be compared
    // afterwards.
    QTimer::singleShot(20, [&] {
        auto* pAbout = qobject_cast<CDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(pAbout, nullptr);
        strShown = static_cast<QLabel*>(pAbout->GetDlgItem(IDC_ABOUT_CABLE))->text();
        pAbout->close();
    });
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(m_pDlg.get(), &f1);
    EXPECT_EQ(strShown, "Cable: dapa (reset=16,sck=1,mosi=2,miso=11,vcc=3)");
}
