// Self-drawn progress bar with a text label (see TextProgressCtrl.h).
#include "TextProgressCtrl.h"

#include "OffscreenDC.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

namespace {

// Truncation toward zero as a C cast does it, made total: a position far off
// the range, or a range whose bounds are equal (0/0 or x/0), yields values no
// int can hold, and converting those is undefined. They saturate at the int
// limits instead, and NaN becomes 0.
int TruncateToInt(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (d <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(d);
}

// Position arithmetic wraps at 32 bits like the register it stands for; the
// unsigned detour keeps the overflow defined.
int WrapAdd(int n, int nDelta) { return static_cast<int>(static_cast<unsigned>(n) + static_cast<unsigned>(nDelta)); }

QColor ToQColor(COLORREF cr) { return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr)); }

}  // namespace

CTextProgressCtrl::CTextProgressCtrl(QWidget* pParent, DWORD dwStyle) : QWidget(pParent), m_dwStyle(dwStyle)
{
    // Every paint covers every pixel, so Qt must not erase first: erasing
    // is what would make the bar flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LRESULT CTextProgressCtrl::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        return OnSetText(lParam);
    case WM_GETTEXT:
        return OnGetText(wParam, lParam);
    case PBM_SETRANGE:
        return SendMessage(PBM_SETRANGE32, LOWORD(lParam), HIWORD(lParam));
    case PBM_SETPOS:
        return OnSetPos(static_cast<int>(wParam));
    case PBM_DELTAPOS:
        return SetPos(WrapAdd(m_nPosition, static_cast<int>(wParam)));
    case PBM_SETSTEP:
        return std::exchange(m_nStep, static_cast<int>(wParam));
    case PBM_STEPIT:
        return SetPos(WrapAdd(m_nPosition, m_nStep));
    case PBM_SETRANGE32:
        m_nLower = static_cast<int>(wParam);
        m_nUpper = static_cast<int>(lParam);
        return 0;
    case PBM_GETRANGE:
        return OnGetRange(wParam, lParam);
    case PBM_GETPOS:
        return m_nPosition;
    case PBM_SETBARCOLOR:
        return SetBarColor(static_cast<COLORREF>(lParam));
    case PBM_SETBKCOLOR:
        return SetBkColor(static_cast<COLORREF>(lParam));
    case TPM_SETLABELCOLOR:
        return SetLabelColor(static_cast<COLORREF>(lParam));
    case TPM_ENABLELABEL:
        EnableLabel(wParam != 0 ? TRUE : FALSE);
        return 0;
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

void CTextProgressCtrl::SetRange(short nLower, short nUpper)
{
    SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(nLower), static_cast<WORD>(nUpper)));
}

void CTextProgressCtrl::SetRange32(int nLower, int nUpper)
{
    SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
}

void CTextProgressCtrl::GetRange(int& nLower, int& nUpper)
{
    PBRANGE range;
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    nLower = range.iLow;
    nUpper = range.iHigh;
}

int CTextProgressCtrl::SetPos(int nPos)
{
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
}

int CTextProgressCtrl::GetPos() { return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0)); }

int CTextProgressCtrl::OffsetPos(int nPos)
{
    return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos), 0));
}

int CTextProgressCtrl::SetStep(int nStep)
{
    return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0));
}

int CTextProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0)); }

void CTextProgressCtrl::SetWindowText(const QString& strText)
{
    const std::u16string strCopy = strText.toStdU16String();
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(strCopy.c_str()));
}

QString CTextProgressCtrl::GetWindowText()
{
    // Sized by the length query first, as the framework does it.
    const auto nLength = static_cast<std::size_t>(SendMessage(WM_GETTEXTLENGTH, 0, 0));
    std::u16string strBuffer(nLength + 1, u'\0');
    const auto nCopied = SendMessage(WM_GETTEXT, strBuffer.size(), reinterpret_cast<LPARAM>(strBuffer.data()));
    return QString::fromUtf16(strBuffer.data(), nCopied);
}

void CTextProgressCtrl::EnableLabel(BOOL bShow)
{
    if (HasWindow() && bShow != m_bShowLabel)
        update();
    m_bShowLabel = bShow;
}

// The colour setters invalidate before they store; the paint comes later
// and already sees the new colour.
COLORREF CTextProgressCtrl::SetBarColor(COLORREF crBar)
{
    if (HasWindow())
        update();
    return std::exchange(m_crBarColor, crBar);
}

COLORREF CTextProgressCtrl::SetBkColor(COLORREF crBk)
{
    if (HasWindow())
        update();
    return std::exchange(m_crBkColor, crBk);
}

COLORREF CTextProgressCtrl::SetLabelColor(COLORREF crLabel)
{
    if (HasWindow())
        update();
    return std::exchange(m_crLabelColor, crLabel);
}

QString CTextProgressCtrl::DisplayedText() const
{
    if (!m_strLabel.isEmpty())
        return m_strLabel;
    return QString::asprintf("%d%%", TruncateToInt(Fraction() * 100.0));
}

void CTextProgressCtrl::paintEvent(QPaintEvent* pEvent)
{
    // Also covers lower == upper, where the fraction has no value. Returning
    // still completes the paint request.
    if (!(m_nLower < m_nUpper))
        return;

    const QColor crBar = BarColor();
    const QColor crBk = BkColor();
    const QRect rcClient = rect();

    QPainter dcPaint(this);
    // The update region is what the surface must cover.
    dcPaint.setClipRegion(pEvent->region());
    COffscreenDC dc(&dcPaint);
    dc->setFont(parentWidget() != nullptr ? parentWidget()->font() : font());

    // The split point only decides which pixels get which colour, so it is
    // kept inside the client area; a bar longer than the control is full,
    // one of negative length is empty.
    QRect rcFilled = rcClient;
    QRect rcEmpty = rcClient;
    if (IsVertical()) {
        const int nEdge = rcClient.top() + rcClient.height() - std::clamp(BarExtent(), 0, rcClient.height());
        rcFilled.setTop(nEdge);
        rcEmpty.setBottom(nEdge - 1);
    } else {
        const int nEdge = rcClient.left() + std::clamp(BarExtent(), 0, rcClient.width());
        rcFilled.setRight(nEdge - 1);
        rcEmpty.setLeft(nEdge);
    }
    dc->fillRect(rcFilled, crBar);
    dc->fillRect(rcEmpty, crBk);

    if (!m_bShowLabel || IsVertical())
        return;

    // Drawn twice over the whole control, once clipped to each part, so the
    // text stays centred and changes colour exactly at the bar's edge. '&'
    // marks a mnemonic, as in the window text of a Windows control.
    const QString strText = DisplayedText();
    const int nFormat = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    dc->setClipRect(rcFilled);
    dc->setPen(m_crLabelColor == CLR_DEFAULT ? crBk : ToQColor(m_crLabelColor));
    dc->drawText(rcClient, nFormat, strText);
    dc->setClipRect(rcEmpty);
    dc->setPen(m_crLabelColor == CLR_DEFAULT ? crBar : ToQColor(m_crLabelColor));
    dc->drawText(rcClient, nFormat, strText);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    m_nDrawnExtent = -1;
}

LRESULT CTextProgressCtrl::OnSetText(LPARAM lParam)
{
    const LRESULT lResult = DefWindowProc(WM_SETTEXT, 0, lParam);
    const QString strText = lParam != 0 ? QString::fromUtf16(reinterpret_cast<LPCWSTR>(lParam)) : QString();
    if (strText != m_strLabel) {
        m_strLabel = strText;
        update();
    }
    return lResult;
}

LRESULT CTextProgressCtrl::OnGetText(WPARAM wParam, LPARAM lParam) const
{
    // The usual contract: cut to fit, always terminated, terminator not
    // counted; a buffer of no size gets nothing at all.
    if (wParam == 0 || lParam == 0)
        return 0;
    auto* const pBuffer = reinterpret_cast<LPWSTR>(lParam);
    const auto nCopied = std::min<std::size_t>(static_cast<std::size_t>(m_strLabel.size()), wParam - 1);
    std::copy_n(m_strLabel.utf16(), nCopied, pBuffer);
    pBuffer[nCopied] = u'\0';
    return static_cast<LRESULT>(nCopied);
}

LRESULT CTextProgressCtrl::OnSetPos(int nPos)
{
    if (!HasWindow())
        return -1;
    const int nPrevious = std::exchange(m_nPosition, nPos);
    const int nExtent = BarExtent();
    if (nExtent != m_nDrawnExtent) {
        m_nDrawnExtent = nExtent;
        repaint();
    }
    return nPrevious;
}

LRESULT CTextProgressCtrl::OnGetRange(WPARAM wParam, LPARAM lParam) const
{
    if (lParam != 0) {
        auto* pRange = reinterpret_cast<PBRANGE*>(lParam);
        pRange->iLow = m_nLower;
        pRange->iHigh = m_nUpper;
    }
    return wParam != 0 ? m_nLower : m_nUpper;
}

// Qt's own copy of the window text is the widget's window title; it follows
// every WM_SETTEXT, and the length query reports it.
LRESULT CTextProgressCtrl::DefWindowProc(UINT message, WPARAM /*wParam*/, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT:
        setWindowTitle(lParam != 0 ? QString::fromUtf16(reinterpret_cast<LPCWSTR>(lParam)) : QString());
        return TRUE;
    case WM_GETTEXTLENGTH:
        return windowTitle().size();
    default:
        return 0;
    }
}

// A widget has no window of its own until Qt creates it, which happens when
// it (or its top-level parent) is first shown. Before that the bar behaves
// like a control object not yet attached to a window.
bool CTextProgressCtrl::HasWindow() const { return testAttribute(Qt::WA_WState_Created); }

double CTextProgressCtrl::Fraction() const
{
    // Exact in double: the differences of two ints never overflow here.
    return (static_cast<double>(m_nPosition) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
}

int CTextProgressCtrl::BarExtent() const { return TruncateToInt((IsVertical() ? height() : width()) * Fraction()); }

// Resolved at every paint, so a bar left at CLR_DEFAULT follows the palette.
QColor CTextProgressCtrl::BarColor() const
{
    return m_crBarColor == CLR_DEFAULT ? palette().color(QPalette::Highlight) : ToQColor(m_crBarColor);
}

QColor CTextProgressCtrl::BkColor() const
{
    return m_crBkColor == CLR_DEFAULT ? palette().color(QPalette::Base) : ToQColor(m_crBkColor);
}
