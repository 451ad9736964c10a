#include "AboutDlg.h"

#include "DialogTemplates.h"
#include "Resource.h"

#include <QLabel>

CAboutDlg::CAboutDlg(QWidget* pParent, QString strCable)
    : CDialog(AboutDialogTemplate(), pParent), m_strCable(std::move(strCable))
{
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (auto* pLabel = qobject_cast<QLabel*>(GetDlgItem(IDC_ABOUT_CABLE)))
        pLabel->setText(m_strCable.isEmpty() ? QString() : QStringLiteral("Cable: ") + m_strCable);
    return TRUE;
}
