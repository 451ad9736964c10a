// The About box, with the programmer in use ("Cable: quorix (...)").
#pragma once

#include "Dialog.h"

class CAboutDlg : public CDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr, QString strProgrammer = {});

protected:
    BOOL OnInitDialog() override;

private:
    QString m_strProgrammer;
};
