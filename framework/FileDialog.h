// The file dialogs as the program shows them: owned by the main window, one
// file chosen to open or to save to.
//
// Every dialog goes through one presenter, as every message box does. The
// default shows Qt's file dialog; tests may install their own to give the
// answer a user would choose.
#pragma once

#include <QString>

#include <functional>

class QWidget;

struct FileDialogRequest {
    bool bSave = false;
    QString strTitle;
    // Where the dialog starts: a folder, or a file to suggest.
    QString strStart;
    // "Programs (*.hex *.elf *.bin);;All files (*)": the first is chosen.
    QString strFilter;
};

// The path chosen; empty when the user cancelled.
using FileDialogPresenter = std::function<QString(QWidget* pOwner, const FileDialogRequest& request)>;

QString AfxGetFileName(const FileDialogRequest& request);

// Replaces the presenter; an empty one restores Qt's dialog.
void SetFileDialogPresenter(FileDialogPresenter presenter);
