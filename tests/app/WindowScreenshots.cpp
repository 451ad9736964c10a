// Not a test: pictures of the real window on the simulated PC, for people
// to look at, each saved as a PNG file:
//   window_screenshots [directory]     (default /tmp)
// An ATmega328P on the USBasp: the context menu, the fuse window, the line
// under the bar after Auto, and a 32 KB Auto in progress with its time left;
// the same window on a PC without a parallel port, its Programmer menu open.
#include "ChipWindowBench.h"

#include <QDir>
#include <QMenu>

#include <cstdio>

namespace {

QDir s_dirOut;

class WindowScreenshots : public ChipWindowBench {
protected:
    explicit WindowScreenshots(bool bParallelPorts = true)
        : ChipWindowBench(*FindPartByName("ATmega328P"), Reach::Usbasp, bParallelPorts)
    {
    }

    static void Save(QWidget& widget, const char* pszFile)
    {
        const QString strPath = s_dirOut.filePath(QString::fromLatin1(pszFile));
        ASSERT_TRUE(widget.grab().save(strPath)) << strPath.toStdString();
        std::printf("%s\n", qPrintable(strPath));
    }

    void LoadBuild(std::size_t nBytes)
    {
        WriteFile(Path("blink.hex"), HexText(RandomBytes(nBytes, 5)));
        m_strNextFile = QString::fromStdString(Path("blink.hex"));
        Button(IDC_OPEN_HEX)->click();
    }
};

TEST_F(WindowScreenshots, ContextMenu)
{
    Open();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
    QTimer::singleShot(20, [] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(pMenu, nullptr);
        Save(*pMenu, "window-context-menu.png");
        pMenu->close();
    });
    QApplication::sendEvent(m_pDlg.get(), &rightClick);
}

TEST_F(WindowScreenshots, FuseWindow)
{
    Open();
    WithModal([this] { ChooseChipItem("Fuses and Lock Bits…"); },
              [](QWidget* pModal) { Save(*pModal, "window-fuses-atmega328p.png"); });
}

TEST_F(WindowScreenshots, StatusLineAfterAuto)
{
    Open();
    LoadBuild(6000);
    Button(IDC_AUTO)->click();
    ASSERT_EQ(Status(), "Verfify Ok");
    Save(*m_pDlg, "window-status-line.png");
}

TEST_F(WindowScreenshots, AutoOf32KbInProgress)
{
    CQuorixDlg& dlg = Open();
    LoadBuild(32768);
    bool bArmed = false;
    bool bSaved = false;
    // The bar takes a new text just after the title signal: the picture is
    // taken at the next one, with that text drawn.
    QObject::connect(&dlg.m_progress, &QWidget::windowTitleChanged, &dlg.m_progress, [&](const QString& strText) {
        if (bArmed && !bSaved) {
            bSaved = true;
            Save(dlg, "window-atmega328p-auto-in-progress.png");
        }
        bArmed =
            bArmed || (strText.startsWith(QLatin1String("Program Flash 4")) && strText.endsWith(QLatin1String("left")));
    });
    Button(IDC_AUTO)->click();
    EXPECT_TRUE(bSaved);
}

class NoParallelPortScreenshots : public WindowScreenshots {
protected:
    NoParallelPortScreenshots() : WindowScreenshots(false) {}
};

TEST_F(NoParallelPortScreenshots, ProgrammerMenu)
{
    Open();
    LoadBuild(2048);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), m_pDlg->mapToGlobal(QPoint(10, 10)));
    bool bSaved = false;
    QTimer::singleShot(20, [&bSaved] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(pMenu, nullptr);
        Save(*pMenu, "window-no-parallel-port-menu.png");
        bSaved = true;
        pMenu->close();
    });
    QApplication::sendEvent(m_pDlg.get(), &rightClick);
    EXPECT_TRUE(bSaved);
    Save(*m_pDlg, "window-no-parallel-port.png");
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    s_dirOut = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp"));
    return RUN_ALL_TESTS();
}
