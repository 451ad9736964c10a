/*
 * Gets one path from the user: the installed presenter answers if there is one, otherwise Qt's
 * open or save dialog, whose empty string on cancel is passed on unchanged.
 */
#include "FileDialog.h"

#include "WinApp.h"

#include <QFileDialog>

namespace {

FileDialogPresenter s_presenter;

QString ShowQFileDialog(QWidget* pOwner, const FileDialogRequest& request)
{
    return request.bSave ? QFileDialog::getSaveFileName(pOwner, request.strTitle, request.strStart, request.strFilter)
                         : QFileDialog::getOpenFileName(pOwner, request.strTitle, request.strStart, request.strFilter);
}

}  // namespace

QString AfxGetFileName(const FileDialogRequest& request)
{
    CWinApp* pApp = AfxGetApp();
    // Without an application object the dialog has no owner.
    QWidget* pOwner = pApp != nullptr ? pApp->m_pMainWnd : nullptr;
    return s_presenter ? s_presenter(pOwner, request) : ShowQFileDialog(pOwner, request);
}

void SetFileDialogPresenter(FileDialogPresenter presenter) { s_presenter = std::move(presenter); }
