/*
 * Shows the caller's description of the programmer in use on one line of the About box.
 */
#include "AboutDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

#include <QLabel>

CAboutDlg::CAboutDlg(QWidget* pParent, QString strProgrammer)
    : CDialog(AboutDialogTemplate(), pParent), m_strProgrammer(std::move(strProgrammer))
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The cast yields null for anything but a QLabel, and the text is then skipped.
    if (auto* pLabel = qobject_cast<QLabel*>(GetDlgItem(IDC_ABOUT_CABLE)))
        pLabel->setText(m_strProgrammer);
    return TRUE;
}
