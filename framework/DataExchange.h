// Data exchange between a dialog's controls and its members, with the
// framework's validation messages.
//
// In the load direction (members to controls) edits show their values and
// range checks do nothing. In the save direction an edit's text, at most its
// first 31 characters, must be an unsigned decimal number with nothing but
// blanks or tabs around it; the number is stored at once and only then
// checked against its range. The first failure shows its message with an
// exclamation icon, puts the focus in the failing edit with its whole text
// selected, and ends the exchange.
#pragma once

#include "Types.h"

class CDialog;
class QWidget;
class QAbstractButton;

// A button control object bound to a dialog's button.
class CButton {
public:
    BOOL GetCheck() const;
    void SetCheck(BOOL bCheck);
    QAbstractButton* Widget() const { return m_pButton; }
    void Attach(QAbstractButton* pButton) { m_pButton = pButton; }

private:
    QAbstractButton* m_pButton = nullptr;
};

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The edit nIDC, remembered as the control a failure points at.
    QWidget* PrepareEditCtrl(int nIDC);
    // Focuses and selects the last prepared edit and ends the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

private:
    QWidget* m_pLastEdit = nullptr;
};

// Thrown by Fail; UpdateData catches it.
struct CUserException {};

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
// Binds a button object to the dialog's button nIDC (on the first exchange).
void DDX_Control(CDataExchange* pDX, int nIDC, CButton& control);
// Puts a member widget in the place of the dialog's placeholder nIDC (on the
// first exchange): same rectangle, same place in the tab order.
void DDX_Control(CDataExchange* pDX, int nIDC, QWidget& control);
