/*
 * Shows a text through the installed presenter, or else in a Qt message box whose icon and buttons
 * are taken from nType.
 */
#include "MessageBox.h"

#include "WinApp.h"

#include <QMessageBox>

namespace {

MessageBoxPresenter s_presenter;

int ShowQMessageBox(QWidget* pOwner, const QString& strText, UINT nType)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Icon and button set are separate bit fields of nType, so each is masked out before
    // comparing: MB_YESNO | MB_ICONSTOP gives the critical icon here and Yes/No below.
    switch (nType & MB_ICONMASK) {
    case MB_ICONSTOP:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    default:
        break;
    }
    if ((nType & MB_TYPEMASK) == MB_YESNO) {
        QMessageBox box(icon, AfxGetAppName(), strText, QMessageBox::Yes | QMessageBox::No, pOwner);
        // A question that changes the chip is answered on purpose only.
        box.setDefaultButton(QMessageBox::No);
        // Anything but Yes, Escape included, counts as IDNO.
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    // Other button sets get a single OK, and closing the box also answers IDOK.
    QMessageBox box(icon, AfxGetAppName(), strText, QMessageBox::Ok, pOwner);
    box.exec();
    return IDOK;
}

}  // namespace

int AfxMessageBox(const QString& strText, UINT nType)
{
    CWinApp* pApp = AfxGetApp();
    QWidget* pOwner = pApp != nullptr ? pApp->m_pMainWnd : nullptr;
    return s_presenter ? s_presenter(pOwner, strText, nType) : ShowQMessageBox(pOwner, strText, nType);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) { s_presenter = std::move(presenter); }
