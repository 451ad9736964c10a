// The window Chip Information opens: what the chip found tells about itself,
// the same lines as quorix-cli info (the core's ChipReport), to read and to
// copy, and a Close button.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class CChipInfoDlg : public QDialog {
    Q_OBJECT

public:
    CChipInfoDlg(QWidget* pParent, const QString& strText);

    QString Text() const;

private:
    QPlainTextEdit* m_pText;
};
