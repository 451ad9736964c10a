// Flicker-free drawing surface: a paint is composed in an off-screen pixmap
// covering the target's clip box and reaches the target in one transfer when
// the surface goes away. Printer targets are drawn on directly, since a page
// never flickers and a pixmap would lose the printer's resolution.
#pragma once

#include "Types.h"

#include <QPainter>
#include <QPixmap>
#include <QRect>

class COffscreenDC {
public:
    // The target must be an active painter and must outlive the surface.
    explicit COffscreenDC(QPainter* pTarget);
    ~COffscreenDC();

    COffscreenDC(const COffscreenDC&) = delete;
    COffscreenDC& operator=(const COffscreenDC&) = delete;

    // Where to draw, in the target's own coordinates.
    QPainter& Surface() { return m_bBuffered ? m_dc : *m_pTarget; }
    QPainter* operator->() { return &Surface(); }

private:
    static QRect ClipBox(const QPainter& target);

    QPixmap m_bitmap;
    QPainter* m_pTarget;
    QRect m_rcArea;
    BOOL m_bBuffered;
    QPainter m_dc;
};
