// The About box, with the cable in use.
#pragma once

#include "Dialog.h"

class CAboutDlg : public CDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr, QString strCable = {});

protected:
    BOOL OnInitDialog() override;

private:
    QString m_strCable;
};
