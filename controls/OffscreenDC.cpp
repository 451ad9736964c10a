// Flicker-free drawing surface (see OffscreenDC.h).
#include "OffscreenDC.h"

#include <QPaintDevice>

COffscreenDC::COffscreenDC(QPainter* pTarget)
    : m_pTarget(pTarget), m_bBuffered(pTarget->device()->devType() != QInternal::Printer)
{
    Q_ASSERT(pTarget->isActive());
    if (!m_bBuffered) {
        // Whatever the caller selects into the surface belongs to this paint
        // only, so the printer painter gets its state back afterwards.
        m_pTarget->save();
        return;
    }
    m_rcArea = ClipBox(*pTarget);
    const qreal dDeviceRatio = pTarget->device()->devicePixelRatio();
    // A painter needs a real pixmap even when nothing can reach the target;
    // the destructor then copies nothing.
    m_bitmap = QPixmap(m_rcArea.size().expandedTo(QSize(1, 1)) * dDeviceRatio);
    m_bitmap.setDevicePixelRatio(dDeviceRatio);
    // Pixels the caller leaves untouched keep the target's picture.
    m_bitmap.fill(Qt::transparent);
    m_dc.begin(&m_bitmap);
    m_dc.translate(-m_rcArea.topLeft());
}

COffscreenDC::~COffscreenDC()
{
    if (!m_bBuffered) {
        m_pTarget->restore();
        return;
    }
    m_dc.end();
    if (!m_rcArea.isEmpty())
        m_pTarget->drawPixmap(m_rcArea.topLeft(), m_bitmap);
}

QRect COffscreenDC::ClipBox(const QPainter& target)
{
    const QPaintDevice* pDevice = target.device();
    QRect rcBox = target.worldTransform().inverted().mapRect(QRect(0, 0, pDevice->width(), pDevice->height()));
    if (target.hasClipping())
        rcBox &= target.clipBoundingRect().toAlignedRect();
    return rcBox;
}
