// The off-screen drawing surface: nothing reaches the target until the
// surface goes away, then its clip box arrives in one piece at the same
// place; printer targets are drawn on directly.
#include "OffscreenDC.h"

#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// These tests paint through a COffscreenDC placed between a painter and its target, then count
// pixels of exact colours to see what arrived and where. Most of them start from a white 40 x 30
// image and keep the surface in an inner block, so that it is destroyed while the target painter
// is still active. Only after that block do they end the painter and count. The last test uses a
// printer and compares painters and fonts instead of pixels.
QImage WhiteImage()
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

int CountColour(const QImage& image, const QRect& rcArea, const QColor& cr)
{
    int nCount = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence <=. An empty
    // area has its bottom above its top and counts 0.
    for (int y = rcArea.top(); y <= rcArea.bottom(); ++y)
        for (int x = rcArea.left(); x <= rcArea.right(); ++x)
            nCount += image.pixelColor(x, y) == cr ? 1 : 0;
    return nCount;
}

TEST(OffscreenDCTest, DrawingReachesTheTargetOnlyWhenTheSurfaceEnds)
{
    QImage image = WhiteImage();
    QPainter target(&image);
    {
        COffscreenDC dc(&target);
        EXPECT_NE(&dc.Surface(), &target);
        dc->fillRect(image.rect(), Qt::red);
        EXPECT_EQ(CountColour(image, image.rect(), Qt::white), 40 * 30);
    }
    target.end();
    EXPECT_EQ(CountColour(image, image.rect(), Qt::red), 40 * 30);
}

TEST(OffscreenDCTest, SurfaceCoversTheClipBoxInTargetCoordinates)
{
    QImage image = WhiteImage();
    QPainter target(&image);
    target.setClipRect(QRect(10, 5, 20, 15));
    {
        COffscreenDC dc(&target);
        dc->fillRect(image.rect(), Qt::red);
        // Pins the coordinate system: if the surface counted from the corner of the clip box, this
        // pixel would land at (22, 12) instead of (12, 7).
        dc->fillRect(QRect(12, 7, 1, 1), Qt::blue);
    }
    target.end();
    EXPECT_EQ(CountColour(image, QRect(10, 5, 20, 15), Qt::red), 20 * 15 - 1);
    EXPECT_EQ(image.pixelColor(12, 7), QColor(Qt::blue));
    EXPECT_EQ(CountColour(image, image.rect(), Qt::white), 40 * 30 - 20 * 15);
}

TEST(OffscreenDCTest, PixelsLeftUntouchedKeepTheTargetPicture)
{
    QImage image = WhiteImage();
    QPainter target(&image);
    {
        COffscreenDC dc(&target);
        dc->fillRect(QRect(0, 0, 10, 30), Qt::red);
    }
    target.end();
    EXPECT_EQ(CountColour(image, QRect(0, 0, 10, 30), Qt::red), 10 * 30);
    EXPECT_EQ(CountColour(image, QRect(10, 0, 30, 30), Qt::white), 30 * 30);
}

TEST(OffscreenDCTest, EmptyClipBoxDrawsNothing)
{
    QImage image = WhiteImage();
    QPainter target(&image);
    target.setClipRect(QRect(5, 5, 0, 0));
    {
        COffscreenDC dc(&target);
        // Even with nothing to show, the surface must accept drawing calls, so callers need no
        // check for an empty clip box.
        ASSERT_TRUE(dc->isActive());
        dc->fillRect(image.rect(), Qt::red);
    }
    target.end();
    EXPECT_EQ(CountColour(image, image.rect(), Qt::white), 40 * 30);
}

TEST(OffscreenDCTest, PrinterIsDrawnOnDirectlyAndGetsItsStateBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("page.pdf"));
    QPainter target(&printer);
    ASSERT_TRUE(target.isActive());
    const QFont fontBefore = target.font();
    {
        COffscreenDC dc(&target);
        EXPECT_EQ(&dc.Surface(), &target);
        QFont fontLarge = fontBefore;
        fontLarge.setPointSize(fontBefore.pointSize() + 20);
        dc->setFont(fontLarge);
        // Both names lead to the same painter, so the font change shows on the target at once. It
        // must be undone when dc goes out of scope.
        EXPECT_EQ(target.font(), fontLarge);
    }
    EXPECT_EQ(target.font(), fontBefore);
}

}  // namespace
