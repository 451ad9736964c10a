// Progress bar that paints itself and draws a line of text over the bar: the
// window text when there is one, otherwise the position as a percentage.
//
// It keeps its own range, position and step and never clamps them, so it is
// a plain widget rather than a QProgressBar. Everything goes through one
// message entry point, SendMessage; the familiar progress and window-text
// methods are thin calls of it. A position change that moves the bar's edge
// by a pixel repaints at once, inside the call, so the bar keeps moving while
// a long operation holds the event loop.
#pragma once

#include "WinMessages.h"

#include <QString>
#include <QWidget>

// Private messages of this control: lParam = COLORREF, wParam = show.
constexpr UINT TPM_SETLABELCOLOR = WM_USER + 100;
constexpr UINT TPM_ENABLELABEL = WM_USER + 101;

class CTextProgressCtrl : public QWidget {
    Q_OBJECT

public:
    // dwStyle: 0 or PBS_VERTICAL (the bar grows upward and shows no text).
    explicit CTextProgressCtrl(QWidget* pParent = nullptr, DWORD dwStyle = 0);

    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Progress operations.
    void SetRange(short nLower, short nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper);
    int SetPos(int nPos);
    int GetPos();
    int OffsetPos(int nPos);
    int SetStep(int nStep);
    int StepIt();

    // Window text.
    void SetWindowText(const QString& strText);
    QString GetWindowText();

    void EnableLabel(BOOL bShow);
    COLORREF SetBarColor(COLORREF crBar);
    COLORREF GetBarColor() const { return m_crBarColor; }
    COLORREF SetBkColor(COLORREF crBk);
    COLORREF GetBkColor() const { return m_crBkColor; }
    COLORREF SetLabelColor(COLORREF crLabel);
    COLORREF GetLabelColor() const { return m_crLabelColor; }

    // The text that painting draws over the bar (when the label is shown).
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    LRESULT OnSetText(LPARAM lParam);
    LRESULT OnGetText(WPARAM wParam, LPARAM lParam) const;
    LRESULT OnSetPos(int nPos);
    LRESULT OnGetRange(WPARAM wParam, LPARAM lParam) const;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    bool HasWindow() const;
    bool IsVertical() const { return (m_dwStyle & PBS_VERTICAL) != 0; }
    double Fraction() const;
    int BarExtent() const;
    QColor BarColor() const;
    QColor BkColor() const;

    COLORREF m_crLabelColor = CLR_DEFAULT;
    int m_nPosition = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    QString m_strLabel;
    BOOL m_bShowLabel = TRUE;
    int m_nDrawnExtent = -1;
    COLORREF m_crBarColor = CLR_DEFAULT;
    COLORREF m_crBkColor = CLR_DEFAULT;
    DWORD m_dwStyle;
};
