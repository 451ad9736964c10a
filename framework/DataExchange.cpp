/*
 * Moves values between a dialog's edits and variables, checks them, and ties control objects to
 * the dialog's widgets. An exchange routine calls these functions in turn with one CDataExchange,
 * whose m_bSaveAndValidate chooses the direction. A range check has to follow the transfer of its
 * own field directly, because Fail points at the edit that was prepared last. Fail throws, which
 * skips the remaining calls until CDialog::UpdateData catches it.
 */
#include "DataExchange.h"

#include "Dialog.h"
#include "MessageBox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>

#include <climits>

namespace {

const char* const kNotANumber = "Please enter a positive integer.";
const char* const kOutOfRange = "Please enter an integer between %1 and %2.";

bool IsBlank(QChar ch) { return ch == ' ' || ch == '\t'; }

// The framework's rule for an unsigned number in an edit: blanks or tabs,
// decimal digits, blanks or tabs, and nothing else. Values too large for 32
// bits saturate, so they fail the range check rather than wrap.
bool ParseUnsigned(QString strText, UINT& value)
{
    strText.truncate(31);
    qsizetype i = 0;
    while (i < strText.size() && IsBlank(strText[i]))
        ++i;
    const qsizetype nFirstDigit = i;
    unsigned long long nValue = 0;
    while (i < strText.size() && strText[i] >= '0' && strText[i] <= '9') {
        // Capping after each digit keeps the 64-bit product from overflowing, however many digits
        // follow: 4294967296 becomes 4294967295 and stays there.
        nValue = std::min<unsigned long long>(nValue * 10 + (strText[i].unicode() - '0'), UINT_MAX);
        ++i;
    }
    if (i == nFirstDigit)
        return false;
    while (i < strText.size() && IsBlank(strText[i]))
        ++i;
    if (i != strText.size())
        return false;
    value = static_cast<UINT>(nValue);
    return true;
}

}  // namespace

BOOL CButton::GetCheck() const { return m_pButton != nullptr && m_pButton->isChecked() ? TRUE : FALSE; }

void CButton::SetCheck(BOOL bCheck)
{
    if (m_pButton == nullptr)
        return;
    // An exclusive group refuses to clear its checked button.
    QButtonGroup* pGroup = m_pButton->group();
    const bool bExclusive = pGroup != nullptr && pGroup->exclusive();
    if (bExclusive && !bCheck)
        pGroup->setExclusive(false);
    m_pButton->setChecked(bCheck != FALSE);
    if (bExclusive && !bCheck)
        pGroup->setExclusive(true);
}

QWidget* CDataExchange::PrepareEditCtrl(int nIDC)
{
    m_pLastEdit = m_pDlgWnd->GetDlgItem(nIDC);
    return m_pLastEdit;
}

void CDataExchange::Fail()
{
    if (auto* pEdit = qobject_cast<QLineEdit*>(m_pLastEdit)) {
        pEdit->setFocus();
        pEdit->selectAll();
    }
    throw CUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    auto* pEdit = qobject_cast<QLineEdit*>(pDX->PrepareEditCtrl(nIDC));
    if (pEdit == nullptr)
        return;
    if (!pDX->m_bSaveAndValidate) {
        pEdit->setText(QString::number(value));
        return;
    }
    // A failed parse leaves value as it was, since ParseUnsigned assigns it only after the whole
    // text has passed.
    if (!ParseUnsigned(pEdit->text(), value)) {
        AfxMessageBox(kNotANumber, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal)
{
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    AfxMessageBox(QString(kOutOfRange).arg(minVal).arg(maxVal), MB_ICONEXCLAMATION);
    pDX->Fail();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CButton& control)
{
    // Later exchanges keep the first binding. If the id names no button, the cast gives null and
    // the next exchange tries again.
    if (control.Widget() == nullptr)
        control.Attach(qobject_cast<QAbstractButton*>(pDX->m_pDlgWnd->GetDlgItem(nIDC)));
}

void DDX_Control(CDataExchange* pDX, int nIDC, QWidget& control)
{
    CDialog* pDlg = pDX->m_pDlgWnd;
    QWidget* pPlaceholder = pDlg->GetDlgItem(nIDC);
    // After the swap the id leads to control itself, which ends every later exchange here. A
    // widget that already has a parent is left where it is.
    if (pPlaceholder == nullptr || pPlaceholder == &control || control.parentWidget() != nullptr)
        return;
    const ControlTemplate* pTemplate = pDlg->GetControlTemplate(nIDC);
    const QRect rc = pPlaceholder->geometry();
    if (pTemplate != nullptr && pTemplate->bBorder) {
        auto* pFrame = new QFrame(pDlg);
        pFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
        pFrame->setLineWidth(1);
        pFrame->setGeometry(rc);
        pFrame->stackUnder(pPlaceholder);
        pFrame->show();
        control.setParent(pFrame);
        // The inset keeps the frame's one-pixel line uncovered: in a 100 by 20 rectangle the
        // control gets 98 by 18 at (1, 1).
        control.setGeometry(QRect(QPoint(0, 0), rc.size()).adjusted(1, 1, -1, -1));
    } else {
        control.setParent(pDlg);
        control.setGeometry(rc);
        control.stackUnder(pPlaceholder);
    }
    control.setFocusPolicy(pPlaceholder->focusPolicy());
    control.show();
    // The map must point at the new widget before the placeholder is deleted, or GetDlgItem would
    // return a dangling pointer.
    pDlg->m_controls[nIDC] = &control;
    delete pPlaceholder;
}
