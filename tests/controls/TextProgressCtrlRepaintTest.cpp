// When the progress bar repaints: at once, inside a position change, exactly
// when the bar's length in pixels changes; later, at the next paint, for text,
// colour and label changes; never for range and step changes.
#include "ProgressBarFixture.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace {

struct RepaintCase {
    int nPos;
    bool bRepaint;
};

class ProgressRepaintTest : public ProgressBarTest {
protected:
    // Moves the bar through the cases, checking each move's paints.
    void ExpectRepaints(CTextProgressCtrl& bar, std::initializer_list<RepaintCase> cases)
    {
        bar.SetRange32(0, 1000);
        for (const RepaintCase& c : cases) {
            SCOPED_TRACE(c.nPos);
            const int nPaints = Paints();
            bar.SetPos(c.nPos);
            EXPECT_EQ(Paints() - nPaints, c.bRepaint ? 1 : 0);
        }
    }
};

// The main window's bar is 194 dialog units wide; at 1.5 pixels per dialog
// unit (a 6-pixel horizontal base unit) that is 291 pixels.
constexpr int nMainBarWidth = 291;

TEST_F(ProgressRepaintTest, StepsPaintOncePerPixelOfLength)
{
    constexpr int nBytes = 2048;
    CTextProgressCtrl& bar = ShowBar(QSize(nMainBarWidth, 21));
    bar.SetRange(0, nBytes);
    bar.SetStep(1);
    bar.SetPos(0);

    // As a device operation does it: a status text and a step per byte, with
    // the event loop never running in between.
    const int nPaintsBefore = Paints();
    int nLengthChanges = 0;
    for (int nByte = 1; nByte <= nBytes; ++nByte) {
        SCOPED_TRACE(nByte);
        const int nPaints = Paints();
        bar.SetWindowText(QString::asprintf("Program Flash %d%%", nByte * 100 / nBytes));
        bar.StepIt();
        const bool bLengthChanged =
            std::int64_t{nMainBarWidth} * nByte / nBytes != std::int64_t{nMainBarWidth} * (nByte - 1) / nBytes;
        nLengthChanges += bLengthChanged ? 1 : 0;
        ASSERT_EQ(Paints() - nPaints, bLengthChanged ? 1 : 0);
    }
    EXPECT_EQ(nLengthChanges, nMainBarWidth);
    EXPECT_LE(Paints() - nPaintsBefore, nMainBarWidth);
    EXPECT_EQ(RunFromLeft(Picture(), 0, bar.palette().color(QPalette::Highlight)), nMainBarWidth);
}

TEST_F(ProgressRepaintTest, PositionChangeRepaintsInsideTheCallOnlyWhenTheLengthChanges)
{
    // 101 pixels for 0..1000: the length is nPos * 0.101, truncated.
    const std::initializer_list<RepaintCase> cases = {
        {500, true},   // 50
        {500, false},  // 50
        {501, false},  // 50.6
        {505, true},   // 51
        {514, false},  // 51.9
        {495, true},   // 49.9 -> 49
        {1000, true},  // 101
        {1400, true},  // 141: past the end, still a different length
        {-10, true},   // -1
    };
    ExpectRepaints(ShowBar(QSize(101, 21)), cases);
}

TEST_F(ProgressRepaintTest, VerticalBarRepaintsWhenItsHeightChanges)
{
    // 101 pixels high for 0..1000.
    ExpectRepaints(ShowBar(QSize(21, 101), PBS_VERTICAL),
                   {{10, true}, {19, false}, {20, true}, {20, false}, {1000, true}});
}

TEST_F(ProgressRepaintTest, TextColourAndLabelChangesPaintLater)
{
    struct Case {
        const char* pszName;
        std::function<void(CTextProgressCtrl&)> change;
        int nLaterPaints;
    };
    const Case cases[] = {
        {"new text", [](CTextProgressCtrl& bar) { bar.SetWindowText("Erase Ok"); }, 1},
        {"same text", [](CTextProgressCtrl& bar) { bar.SetWindowText("Erase Ok"); }, 0},
        {"case of the text", [](CTextProgressCtrl& bar) { bar.SetWindowText("ERASE OK"); }, 1},
        {"empty text", [](CTextProgressCtrl& bar) { bar.SetWindowText(""); }, 1},
        {"no text", [](CTextProgressCtrl& bar) { bar.SendMessage(WM_SETTEXT, 0, 0); }, 0},
        {"bar colour", [](CTextProgressCtrl& bar) { bar.SetBarColor(crRed); }, 1},
        {"same bar colour", [](CTextProgressCtrl& bar) { bar.SetBarColor(crRed); }, 1},
        {"background colour", [](CTextProgressCtrl& bar) { bar.SendMessage(PBM_SETBKCOLOR, 0, crBlue); }, 1},
        {"label colour", [](CTextProgressCtrl& bar) { bar.SendMessage(TPM_SETLABELCOLOR, 0, crGreen); }, 1},
        {"label off", [](CTextProgressCtrl& bar) { bar.EnableLabel(FALSE); }, 1},
        {"label still off", [](CTextProgressCtrl& bar) { bar.SendMessage(TPM_ENABLELABEL, FALSE, 0); }, 0},
        {"label on", [](CTextProgressCtrl& bar) { bar.SendMessage(TPM_ENABLELABEL, TRUE, 0); }, 1},
        {"range", [](CTextProgressCtrl& bar) { bar.SetRange32(0, 50); }, 0},
        {"16-bit range", [](CTextProgressCtrl& bar) { bar.SetRange(0, 40); }, 0},
        {"step", [](CTextProgressCtrl& bar) { bar.SetStep(9); }, 0},
    };
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetPos(25);
    Settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const int nPaints = Paints();
        c.change(bar);
        EXPECT_EQ(Paints(), nPaints) << "painted inside the call";
        Settle();
        EXPECT_EQ(Paints() - nPaints, c.nLaterPaints);
    }
}

TEST_F(ProgressRepaintTest, RangeChangeWaitsForThePositionToMoveTheEdge)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetPos(25);
    bar.SetRange32(0, 50);
    Settle();
    const int nPaints = Paints();
    // Same position, new length (25 -> 50 pixels).
    bar.SetPos(25);
    EXPECT_EQ(Paints() - nPaints, 1);
}

TEST_F(ProgressRepaintTest, SizeChangeMakesTheNextPositionChangeRepaint)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetPos(50);
    bar.resize(101, 30);
    Settle();

    // The length is still 50 pixels, but what was drawn is forgotten.
    int nPaints = Paints();
    bar.SetPos(50);
    EXPECT_EQ(Paints() - nPaints, 1);
    nPaints = Paints();
    bar.SetPos(50);
    EXPECT_EQ(Paints() - nPaints, 0);
}

TEST_F(ProgressRepaintTest, EqualBoundsRepaintWhenTheSideOfTheBoundChanges)
{
    struct Case {
        int nPos;
        bool bRepaint;
    };
    // 0 at the bound, the int limits beyond it.
    const Case cases[] = {{5, true}, {5, false}, {6, true}, {700, false}, {4, true}, {5, true}};
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetRange32(5, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPos);
        const int nPaints = Paints();
        bar.SetPos(c.nPos);
        EXPECT_EQ(Paints() - nPaints, c.bRepaint ? 1 : 0);
    }
}

}  // namespace
