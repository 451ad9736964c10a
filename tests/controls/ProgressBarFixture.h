// Shared set-up of the progress bar tests: a bar of a known size inside a
// shown parent window on Qt's offscreen platform, a paint counter on the bar,
// and helpers that read the picture the bar paints.
#pragma once

#include "TextProgressCtrl.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

// Contrasting explicit colours, so that bar, background and text pixels can
// be told apart.
constexpr COLORREF crRed = RGB(255, 0, 0);
constexpr COLORREF crBlue = RGB(0, 0, 255);
constexpr COLORREF crGreen = RGB(0, 200, 0);

inline QColor ToColor(COLORREF cr) { return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr)); }

// Close enough to count as this colour: anti-aliased glyph edges are blends,
// glyph cores are the colour itself.
inline bool IsNear(const QColor& crPixel, const QColor& crWanted, int nTolerance = 48)
{
    return std::abs(crPixel.red() - crWanted.red()) <= nTolerance &&
           std::abs(crPixel.green() - crWanted.green()) <= nTolerance &&
           std::abs(crPixel.blue() - crWanted.blue()) <= nTolerance;
}

inline int CountNear(const QImage& image, const QRect& rcArea, const QColor& crWanted)
{
    int nCount = 0;
    for (int y = rcArea.top(); y <= rcArea.bottom(); ++y)
        for (int x = rcArea.left(); x <= rcArea.right(); ++x)
            nCount += IsNear(image.pixelColor(x, y), crWanted) ? 1 : 0;
    return nCount;
}

// Pixels that are exactly neither of the two colours of the bar: text.
inline int CountOther(const QImage& image, const QColor& crBar, const QColor& crBk)
{
    int nCount = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor crPixel = image.pixelColor(x, y);
            nCount += (crPixel.rgb() != crBar.rgb() && crPixel.rgb() != crBk.rgb()) ? 1 : 0;
        }
    return nCount;
}

// Length of the run of exactly crBar pixels starting at the left of a row.
inline int RunFromLeft(const QImage& image, int y, const QColor& crBar)
{
    int x = 0;
    while (x < image.width() && image.pixelColor(x, y).rgb() == crBar.rgb())
        ++x;
    return x;
}

class CPaintCounter : public QObject {
public:
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject* /*pWatched*/, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++m_nPaints;
        return false;
    }
};

class ProgressBarTest : public testing::Test {
protected:
    // A shown bar of exactly this size; its parent has the same size.
    CTextProgressCtrl& ShowBar(QSize size, DWORD dwStyle = 0)
    {
        m_pBar = new CTextProgressCtrl(&m_wndParent, dwStyle);
        m_pBar->setGeometry(QRect(QPoint(0, 0), size));
        m_wndParent.resize(size);
        m_wndParent.show();
        m_pBar->show();
        for (int nRound = 0; nRound < 100 && !m_wndParent.windowHandle()->isExposed(); ++nRound)
            QApplication::processEvents();
        Settle();
        m_pBar->installEventFilter(&m_counter);
        return *m_pBar;
    }

    // Lets Qt deliver whatever paints were scheduled.
    static void Settle() { QApplication::processEvents(); }

    // Paints delivered to the bar so far.
    int Paints() const { return m_counter.m_nPaints; }

    // What the bar paints now, at its own size.
    QImage Picture() const { return m_pBar->grab().toImage(); }

    CPaintCounter m_counter;
    QWidget m_wndParent;
    CTextProgressCtrl* m_pBar = nullptr;
};
