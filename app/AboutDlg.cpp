#include "AboutDlg.h"

#include "DialogTemplates.h"

CAboutDlg::CAboutDlg(QWidget* pParent) : CDialog(AboutDialogTemplate(), pParent) {}
