// The first-run notice: tells the user to choose the LPT port.
#pragma once

#include "Dialog.h"

class CLptDlg : public CDialog {
    Q_OBJECT

public:
    explicit CLptDlg(QWidget* pParent = nullptr);
};
