#include "Quorix.h"

#include "QuorixDlg.h"

BOOL CQuorixApp::InitInstance()
{
    // Constructing the window sets up the port layer; when that fails the
    // exception ends start-up before any window exists.
    CQuorixDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
