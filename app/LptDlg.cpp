/*
 * Builds the first-run notice from its table, adding no handlers.
 */
#include "LptDlg.h"

#include "DialogTemplates.h"

CLptDlg::CLptDlg(QWidget* pParent) : CDialog(FirstRunDialogTemplate(), pParent) {}
