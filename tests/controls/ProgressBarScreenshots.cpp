// Saves pictures of the progress bar at the size it has in the main window
// (291 x 21 pixels) as PNG files, for people to look at:
//   controls_screenshots [directory]     (default /tmp)
#include "TextProgressCtrl.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QDir dirOut(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp"));

    QWidget wndParent;
    wndParent.resize(291, 21);
    auto* pBar = new CTextProgressCtrl(&wndParent);
    pBar->setGeometry(0, 0, 291, 21);
    wndParent.show();
    pBar->EnableLabel(TRUE);
    pBar->SetRange(0, 2048);

    struct Shot {
        int nPos;
        const char* pszText;
        const char* pszFile;
    };
    const Shot shots[] = {
        {0, "", "quorix_progress_0.png"},
        {1024, "Program Flash 50%", "quorix_progress_50.png"},
        {2048, "", "quorix_progress_100.png"},
    };
    for (const Shot& shot : shots) {
        pBar->SetWindowText(QString::fromUtf8(shot.pszText));
        pBar->SetPos(shot.nPos);
        const QString strPath = dirOut.filePath(QString::fromUtf8(shot.pszFile));
        if (!pBar->grab().save(strPath)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(strPath));
            return 1;
        }
        std::printf("%s\n", qPrintable(strPath));
    }
    return 0;
}
