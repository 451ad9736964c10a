// What the progress bar paints: the two parts of the bar, the text over it in
// the right colours, the vertical style and the states that draw nothing.
#include "ProgressBarFixture.h"

#include <QFont>
#include <QPainter>
#include <QPalette>

#include <utility>

namespace {

// These tests set up a bar, grab its picture and count pixels by colour. Bar and background
// usually get strong explicit colours, so that the filled part, the rest and the text can be told
// apart. Bar lengths are mostly measured in the top row, which the centred text does not reach,
// while text is looked for in the rows between or in the whole picture. Tests that show several
// bars in turn delete each one before making the next.
class ProgressPaintTest : public ProgressBarTest {};

TEST_F(ProgressPaintTest, NewBarIsEmptyAndReadsZeroPercentInPaletteColours)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    const QColor crBar = bar.palette().color(QPalette::Highlight);
    const QColor crBk = bar.palette().color(QPalette::Base);
    // With equal colours the pixel counts below could not tell the bar from the background.
    ASSERT_NE(crBar.rgb(), crBk.rgb());

    EXPECT_EQ(bar.DisplayedText(), "0%");
    const QImage image = Picture();
    ASSERT_EQ(image.size(), QSize(101, 21));
    EXPECT_EQ(RunFromLeft(image, 0, crBar), 0);
    EXPECT_EQ(CountNear(image, QRect(0, 0, 101, 1), crBk), 101);
    // The whole text lies beside the (empty) bar, so it is in the bar colour.
    EXPECT_GT(CountNear(image, image.rect(), crBar), 0);
    // Glyph cores have the bar colour and are not counted here; what is found are the blended
    // edges of the glyphs.
    EXPECT_GT(CountOther(image, crBar, crBk), 0);
}

TEST_F(ProgressPaintTest, HalfBarFillsHalfAndTextChangesColourAtTheEdge)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetPos(50);

    EXPECT_EQ(bar.DisplayedText(), "50%");
    const QImage image = Picture();
    // The top and bottom rows are free of text. Half of 101 is 50.5, truncated to 50, so the bar
    // takes columns 0 to 49 and the background the 51 columns from 50 to 100.
    for (int y : {0, 20}) {
        EXPECT_EQ(RunFromLeft(image, y, ToColor(crRed)), 50) << "row " << y;
        EXPECT_EQ(CountNear(image, QRect(50, y, 51, 1), ToColor(crBlue)), 51) << "row " << y;
    }
    // Over the bar the text is in the background colour, beside it in the
    // bar colour: the centred "50%" straddles the edge at x = 50.
    EXPECT_GT(CountNear(image, QRect(0, 1, 50, 19), ToColor(crBlue)), 0);
    EXPECT_GT(CountNear(image, QRect(50, 1, 51, 19), ToColor(crRed)), 0);
}

TEST_F(ProgressPaintTest, ExplicitLabelColourIsUsedOnBothSidesOfTheEdge)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetLabelColor(crGreen);
    bar.SetPos(50);

    const QImage image = Picture();
    EXPECT_GT(CountNear(image, QRect(0, 0, 50, 21), ToColor(crGreen)), 0);
    EXPECT_GT(CountNear(image, QRect(50, 0, 51, 21), ToColor(crGreen)), 0);
    // No text pixel takes the automatic colours any more.
    EXPECT_EQ(CountNear(image, QRect(0, 0, 50, 21), ToColor(crBlue)), 0);
    EXPECT_EQ(CountNear(image, QRect(50, 0, 51, 21), ToColor(crRed)), 0);
}

TEST_F(ProgressPaintTest, BarLengthIsTheTruncatedFractionOfTheWidth)
{
    struct Case {
        int nWidth, nLower, nUpper, nPos, nLength;
    };
    // The length is width * (pos - lower) / (upper - lower), truncated and then held between 0 and
    // the width. For -100..100 at 0 that is 291 * 100 / 200 = 145.5, so 145.
    const Case cases[] = {
        {101, 0, 100, 50, 50},      // 50.5
        {101, 0, 3, 2, 67},         // 67.33
        {291, 0, 2048, 1024, 145},  // 145.5
        {291, -100, 100, 0, 145},   // 145.5, a range across zero
        {101, 0, 100, 100, 101},    // the whole width
        {101, 0, 100, 150, 101},    // past the upper bound: full, not wider
        {101, 0, 100, -5, 0},       // below the lower bound: empty
        {101, 10, 20, 11, 10},      // 10.1, a range not from zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " px, " << c.nPos << " in " << c.nLower << ".." << c.nUpper);
        CTextProgressCtrl& bar = ShowBar(QSize(c.nWidth, 21));
        bar.SetBarColor(crRed);
        bar.SetBkColor(crBlue);
        bar.SetRange32(c.nLower, c.nUpper);
        bar.SetPos(c.nPos);
        const QImage image = Picture();
        EXPECT_EQ(RunFromLeft(image, 0, ToColor(crRed)), c.nLength);
        EXPECT_EQ(CountNear(image, QRect(0, 0, c.nWidth, 1), ToColor(crBlue)), c.nWidth - c.nLength);
        // Removes this bar from the shared parent before the next case adds its own, and leaves no
        // dangling pointer in the fixture.
        delete std::exchange(m_pBar, nullptr);
    }
}

TEST_F(ProgressPaintTest, StatusTextReplacesThePercentageOverTheBar)
{
    CTextProgressCtrl& bar = ShowBar(QSize(291, 21));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetPos(50);
    const QImage imagePercent = Picture();

    bar.SetWindowText("Program Flash 50%");
    EXPECT_EQ(bar.DisplayedText(), "Program Flash 50%");
    const QImage imageText = Picture();
    // The longer text reaches further on both sides of the centre.
    const QRect rcOuter(0, 1, 120, 19);
    EXPECT_EQ(CountNear(imagePercent, rcOuter, ToColor(crBlue)), 0);
    EXPECT_GT(CountNear(imageText, rcOuter, ToColor(crBlue)), 0);

    bar.SetWindowText("");
    EXPECT_EQ(bar.DisplayedText(), "50%");
    // Clearing the text must restore the percentage picture pixel for pixel.
    EXPECT_EQ(Picture(), imagePercent);
}

TEST_F(ProgressPaintTest, StepPastTheUpperBoundKeepsTheBarFull)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetRange(0, 10);
    bar.SetStep(5);
    bar.SetPos(10);

    // The step goes from 10 to 15 without stopping at the upper bound. The percentage follows to
    // 150%, while the drawn length stops at the width.
    EXPECT_EQ(bar.SendMessage(PBM_STEPIT, 0, 0), 10);
    EXPECT_EQ(bar.GetPos(), 15);
    EXPECT_EQ(bar.DisplayedText(), "150%");
    const QImage image = Picture();
    EXPECT_EQ(RunFromLeft(image, 0, ToColor(crRed)), 101);
    // All text lies over the bar, so it is all in the background colour.
    EXPECT_GT(CountNear(image, image.rect(), ToColor(crBlue)), 0);
}

TEST_F(ProgressPaintTest, VerticalBarGrowsFromTheBottomWithoutText)
{
    CTextProgressCtrl& bar = ShowBar(QSize(21, 101), PBS_VERTICAL);
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetWindowText("Program Flash 25%");
    bar.SetPos(25);

    const QImage image = Picture();
    for (int y = 0; y < 101; ++y) {
        // 25% of 101 rows is 25.25, truncated to 25, so rows 76 to 100 are filled and those above
        // are background.
        const QColor crWanted = ToColor(y >= 101 - 25 ? crRed : crBlue);
        ASSERT_EQ(CountNear(image, QRect(0, y, 21, 1), crWanted), 21) << "row " << y;
    }
    // The status text set above must leave no trace in the vertical style.
    EXPECT_EQ(CountOther(image, ToColor(crRed), ToColor(crBlue)), 0);
}

TEST_F(ProgressPaintTest, DisabledLabelDrawsOnlyTheTwoParts)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    bar.SetPos(50);
    // Proves first that the label does add other colours; otherwise the count of 0 below would say
    // nothing.
    ASSERT_GT(CountOther(Picture(), ToColor(crRed), ToColor(crBlue)), 0);

    bar.EnableLabel(FALSE);
    const QImage image = Picture();
    EXPECT_EQ(CountOther(image, ToColor(crRed), ToColor(crBlue)), 0);
    EXPECT_EQ(RunFromLeft(image, 10, ToColor(crRed)), 50);

    bar.SendMessage(TPM_ENABLELABEL, TRUE, 0);
    EXPECT_GT(CountOther(Picture(), ToColor(crRed), ToColor(crBlue)), 0);
}

TEST_F(ProgressPaintTest, NothingIsDrawnUnlessTheLowerBoundIsBelowTheUpper)
{
    struct Case {
        int nLower, nUpper;
    };
    // Covers equal bounds and reversed ones. Position 7 lies beyond the first pair and between the
    // second, and neither may draw.
    for (const Case c : {Case{5, 5}, Case{10, 0}}) {
        SCOPED_TRACE(testing::Message() << c.nLower << ".." << c.nUpper);
        CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
        bar.SetRange32(c.nLower, c.nUpper);
        bar.SetPos(7);
        QImage image(101, 21, QImage::Format_ARGB32);
        image.fill(Qt::magenta);
        // Passing only DrawChildren leaves out the window background that render() would otherwise
        // fill in, so magenta survives wherever the bar itself paints nothing.
        bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_EQ(CountNear(image, image.rect(), Qt::magenta), 101 * 21);
        delete std::exchange(m_pBar, nullptr);
    }
}

TEST_F(ProgressPaintTest, DefaultColourIsResolvedFromThePaletteAtPaintTime)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetPos(100);
    bar.SetBarColor(crRed);
    ASSERT_EQ(RunFromLeft(Picture(), 0, ToColor(crRed)), 101);

    bar.SetBarColor(CLR_DEFAULT);
    EXPECT_EQ(bar.GetBarColor(), CLR_DEFAULT);
    // The palette changes after the colour was set back to default, so the new highlight can only
    // show if the default is looked up while painting.
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Highlight, QColor(10, 20, 30));
    bar.setPalette(palette);
    EXPECT_EQ(RunFromLeft(Picture(), 0, QColor(10, 20, 30)), 101);
}

TEST_F(ProgressPaintTest, TextUsesTheParentFont)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 40));
    bar.SetBarColor(crRed);
    bar.SetBkColor(crBlue);
    QFont fontSmall = bar.font();
    fontSmall.setPixelSize(6);
    QFont fontLarge = fontSmall;
    fontLarge.setPixelSize(30);
    // The two fonts differ strongly, 30 pixels against 6, so the height of the text shows which
    // one was used. The bar is 40 pixels high to leave room for the large one.
    m_wndParent.setFont(fontLarge);
    bar.setFont(fontSmall);

    const QImage image = Picture();
    int nTextRows = 0;
    for (int y = 0; y < image.height(); ++y)
        nTextRows += CountNear(image, QRect(0, y, 101, 1), ToColor(crRed)) > 0 ? 1 : 0;
    // At position 0 the bar is empty and red appears only in the text. A 6-pixel font could not
    // cover 15 rows.
    EXPECT_GE(nTextRows, 15);
}

}  // namespace
