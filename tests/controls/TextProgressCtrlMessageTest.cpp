// The progress bar's message contract: initial state, range, position and
// step messages, window text queries, colours, and the state without a
// window.
#include "ProgressBarFixture.h"

#include <climits>
#include <string>

namespace {

// These tests drive the progress bar through both its methods and raw SendMessage calls and check
// that the two agree on one stored state. Setters are mostly checked by their answer, which is the
// previous value, and then by a getter or the displayed text. Tests that need position changes to
// work first call ShowBar, because a bar without a window refuses them. Tests that only store and
// read values use a plain local bar.
class ProgressMessageTest : public ProgressBarTest {};

TEST_F(ProgressMessageTest, NewBarStartsWithItsInitialValues)
{
    CTextProgressCtrl bar;
    int nLower = -1;
    int nUpper = -1;
    bar.GetRange(nLower, nUpper);
    EXPECT_EQ(nLower, 0);
    EXPECT_EQ(nUpper, 100);
    EXPECT_EQ(bar.GetPos(), 0);
    // The initial step is read through the setter, which answers the step it replaces: 1.
    EXPECT_EQ(bar.SetStep(7), 1);
    EXPECT_EQ(bar.GetBarColor(), CLR_DEFAULT);
    EXPECT_EQ(bar.GetBkColor(), CLR_DEFAULT);
    EXPECT_EQ(bar.GetLabelColor(), CLR_DEFAULT);
    EXPECT_EQ(bar.GetWindowText(), "");
    EXPECT_EQ(bar.DisplayedText(), "0%");
    // With this attribute Qt does not erase the widget before a paint event, so the old picture is
    // not cleared first.
    EXPECT_TRUE(bar.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST_F(ProgressMessageTest, TextGivenAtCreationIsNotTheLabel)
{
    CTextProgressCtrl bar;
    bar.setWindowTitle("Progress1");

    EXPECT_EQ(bar.DisplayedText(), "0%");
    // The length query answers Qt's copy, the text query the label.
    EXPECT_EQ(bar.SendMessage(WM_GETTEXTLENGTH, 0, 0), 9);
    EXPECT_EQ(bar.GetWindowText(), "");
}

TEST_F(ProgressMessageTest, PercentageIsTheTruncatedFraction)
{
    struct Case {
        int nLower, nUpper, nPos;
        const char* pszText;
    };
    // The results are truncated after floating-point arithmetic: 29 / 100 * 100 gives 28.999... in
    // double and so "28%", where integer arithmetic would give 29. Values outside the range are
    // not limited, hence "250%" and "-7%". The last case has a span of 4294967295, which does not
    // fit an int, so the subtraction needs a wider type.
    const Case cases[] = {
        {0, 100, 0, "0%"},   {0, 3, 2, "66%"},          {0, 100, 29, "28%"},          {0, 100, 57, "56%"},
        {0, 100, 58, "57%"}, {0, 100, 100, "100%"},     {0, 100, 250, "250%"},        {0, 100, -7, "-7%"},
        {-50, 50, 0, "50%"}, {1000, 3000, 1500, "25%"}, {INT_MIN, INT_MAX, 0, "50%"},
    };
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nPos << " in " << c.nLower << ".." << c.nUpper);
        bar.SetRange32(c.nLower, c.nUpper);
        bar.SetPos(c.nPos);
        EXPECT_EQ(bar.DisplayedText(), c.pszText);
    }
}

TEST_F(ProgressMessageTest, WindowTextIsStoredAndAnsweredInFull)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    const std::u16string strText = u"Program Flash 50%";

    // The message carries a pointer to a zero-terminated UTF-16 string in lParam, and TRUE reports
    // success.
    EXPECT_EQ(bar.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(strText.c_str())), TRUE);
    EXPECT_EQ(bar.GetWindowText(), "Program Flash 50%");
    EXPECT_EQ(bar.SendMessage(WM_GETTEXTLENGTH, 0, 0), 17);
    EXPECT_EQ(bar.DisplayedText(), "Program Flash 50%");

    // No text at all counts as empty and brings the percentage back.
    EXPECT_EQ(bar.SendMessage(WM_SETTEXT, 0, 0), TRUE);
    EXPECT_EQ(bar.GetWindowText(), "");
    EXPECT_EQ(bar.SendMessage(WM_GETTEXTLENGTH, 0, 0), 0);
    EXPECT_EQ(bar.DisplayedText(), "0%");

    // Texts that differ only in case count as different, so the second call must replace the
    // first.
    bar.SetWindowText("Erase Ok");
    bar.SetWindowText("erase ok");
    EXPECT_EQ(bar.DisplayedText(), "erase ok");
}

TEST_F(ProgressMessageTest, TextQueryIsCutToTheBufferAndTerminated)
{
    struct Case {
        WPARAM nBuffer;
        LRESULT nCopied;
    };
    // The buffer size includes the terminator, while the answer does not: a buffer of 4 takes
    // "Pro" and a zero and answers 3. The 17 characters therefore need 18 places. A size of 0
    // writes nothing, not even the terminator.
    const Case cases[] = {{0, 0}, {1, 0}, {4, 3}, {17, 16}, {18, 17}, {40, 17}};
    CTextProgressCtrl bar;
    bar.SetWindowText("Program Flash 50%");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer of " << c.nBuffer);
        // The filler shows where writing stopped. 41 places are one more than the largest size
        // claimed below, so the checks stay inside the string.
        std::u16string strBuffer(41, u'#');
        EXPECT_EQ(bar.SendMessage(WM_GETTEXT, c.nBuffer, reinterpret_cast<LPARAM>(strBuffer.data())), c.nCopied);
        const auto nCopied = static_cast<std::size_t>(c.nCopied);
        EXPECT_EQ(strBuffer.substr(0, nCopied), std::u16string(u"Program Flash 50%").substr(0, nCopied));
        // Terminated inside the buffer; nothing written beyond it.
        EXPECT_EQ(strBuffer[nCopied], c.nBuffer == 0 ? u'#' : u'\0');
        EXPECT_EQ(strBuffer[nCopied + 1], u'#');
    }
}

TEST_F(ProgressMessageTest, SetRangeTakesTwoUnsignedWords)
{
    struct Case {
        LPARAM lParam;
        int nLower, nUpper;
    };
    // The low word is the lower bound and the high word the upper one. Read as signed 16-bit
    // values, 40000 would turn into -25536. Bounds in reverse order, as in 65535 and 5, are stored
    // as given and not swapped.
    const Case cases[] = {
        {MAKELPARAM(0, 40000), 0, 40000},
        {MAKELPARAM(65535, 5), 65535, 5},
        {MAKELPARAM(10, 3072), 10, 3072},
        {static_cast<LPARAM>(0xFFFF8000u), 0x8000, 0xFFFF},
    };
    CTextProgressCtrl bar;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lParam);
        bar.SendMessage(PBM_SETRANGE, 0, c.lParam);
        EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, TRUE, 0), c.nLower);
        EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, FALSE, 0), c.nUpper);
    }

    // The framework's 16-bit SetRange packs its shorts the same way.
    bar.SetRange(-1, 300);
    int nLower = 0;
    int nUpper = 0;
    bar.GetRange(nLower, nUpper);
    EXPECT_EQ(nLower, 65535);
    EXPECT_EQ(nUpper, 300);
}

TEST_F(ProgressMessageTest, GetRangeFillsThePairWhenGivenAndAnswersTheAskedBound)
{
    CTextProgressCtrl bar;
    bar.SetRange32(-70000, 90000);

    // The start values differ from both bounds, so the checks below prove that the message filled
    // the pair. wParam selects only the bound that is answered; both fields are filled either way.
    PBRANGE range{1, 2};
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), -70000);
    EXPECT_EQ(range.iLow, -70000);
    EXPECT_EQ(range.iHigh, 90000);
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range)), 90000);

    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, TRUE, 0), -70000);
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, FALSE, 0), 90000);
}

TEST_F(ProgressMessageTest, ColourMessagesStoreTheValueAndAnswerThePreviousOne)
{
    struct Case {
        const char* pszName;
        UINT message;
        // A pointer to the matching getter lets one loop check that each message changes its own
        // colour.
        COLORREF (CTextProgressCtrl::*pfnGet)() const;
    };
    const Case cases[] = {
        {"bar", PBM_SETBARCOLOR, &CTextProgressCtrl::GetBarColor},
        {"background", PBM_SETBKCOLOR, &CTextProgressCtrl::GetBkColor},
        {"label", TPM_SETLABELCOLOR, &CTextProgressCtrl::GetLabelColor},
    };
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The answer is a signed LRESULT, so it is cast back to COLORREF before comparing. Each
        // case ends by restoring CLR_DEFAULT.
        EXPECT_EQ(static_cast<COLORREF>(bar.SendMessage(c.message, 0, crGreen)), CLR_DEFAULT);
        EXPECT_EQ((bar.*c.pfnGet)(), crGreen);
        EXPECT_EQ(static_cast<COLORREF>(bar.SendMessage(c.message, 0, CLR_DEFAULT)), crGreen);
        EXPECT_EQ((bar.*c.pfnGet)(), CLR_DEFAULT);
    }
}

TEST_F(ProgressMessageTest, ColourSettersRoundTripDefault)
{
    CTextProgressCtrl bar;
    EXPECT_EQ(bar.SetBarColor(crRed), CLR_DEFAULT);
    EXPECT_EQ(bar.SetBarColor(CLR_DEFAULT), crRed);
    EXPECT_EQ(bar.GetBarColor(), CLR_DEFAULT);
    EXPECT_EQ(bar.SetBkColor(crBlue), CLR_DEFAULT);
    EXPECT_EQ(bar.SetBkColor(CLR_DEFAULT), crBlue);
    EXPECT_EQ(bar.GetBkColor(), CLR_DEFAULT);
    EXPECT_EQ(bar.SetLabelColor(crGreen), CLR_DEFAULT);
    EXPECT_EQ(bar.SetLabelColor(CLR_DEFAULT), crGreen);
    EXPECT_EQ(bar.GetLabelColor(), CLR_DEFAULT);
}

TEST_F(ProgressMessageTest, PositionMessagesAnswerThePreviousPosition)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    // The position runs 0, 40, 45, 50, 30, 27, and each call answers the value before its own
    // change.
    EXPECT_EQ(bar.SetPos(40), 0);
    EXPECT_EQ(bar.SendMessage(PBM_SETPOS, 45, 0), 40);
    EXPECT_EQ(bar.SendMessage(PBM_DELTAPOS, 5, 0), 45);
    EXPECT_EQ(bar.GetPos(), 50);
    EXPECT_EQ(bar.OffsetPos(-20), 50);
    EXPECT_EQ(bar.GetPos(), 30);
    // A negative step travels through the unsigned WPARAM and must come out as -3 again: the next
    // StepIt goes from 30 to 27.
    EXPECT_EQ(bar.SendMessage(PBM_SETSTEP, static_cast<WPARAM>(-3), 0), 1);
    EXPECT_EQ(bar.StepIt(), 30);
    EXPECT_EQ(bar.SendMessage(PBM_GETPOS, 0, 0), 27);
}

TEST_F(ProgressMessageTest, PositionArithmeticWrapsAt32Bits)
{
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetPos(INT_MAX);
    // One step of 1 beyond INT_MAX lands on INT_MIN, and an offset of -1 leads back. Signed
    // overflow is undefined in C++, so this result must not rest on plain int addition.
    EXPECT_EQ(bar.StepIt(), INT_MAX);
    EXPECT_EQ(bar.GetPos(), INT_MIN);
    EXPECT_EQ(bar.OffsetPos(-1), INT_MIN);
    EXPECT_EQ(bar.GetPos(), INT_MAX);
    EXPECT_EQ(bar.DisplayedText(), "2147483647%");
}

TEST_F(ProgressMessageTest, WithoutAWindowPositionChangesAreRefusedAndSettersOnlyStore)
{
    // ShowBar is avoided here because it shows the parent, which would create the window before
    // the refusals can be checked.
    auto* pBar = new CTextProgressCtrl(&m_wndParent);
    pBar->setGeometry(0, 0, 101, 21);
    m_wndParent.resize(101, 21);
    ASSERT_FALSE(pBar->testAttribute(Qt::WA_WState_Created));

    // -1 marks a refused change, and the stored position stays 0, as GetPos confirms below.
    EXPECT_EQ(pBar->SetPos(50), -1);
    EXPECT_EQ(pBar->StepIt(), -1);
    EXPECT_EQ(pBar->OffsetPos(5), -1);
    EXPECT_EQ(pBar->GetPos(), 0);

    // Everything else works on the stored state.
    pBar->SetRange(0, 10);
    EXPECT_EQ(pBar->SetStep(2), 1);
    pBar->EnableLabel(FALSE);
    EXPECT_EQ(pBar->SetBarColor(crRed), CLR_DEFAULT);
    EXPECT_EQ(pBar->SetBkColor(crBlue), CLR_DEFAULT);

    // Showing the parent creates the bar's window; it then paints what was
    // stored.
    m_wndParent.show();
    ASSERT_TRUE(pBar->testAttribute(Qt::WA_WState_Created));
    // The answer 0 shows that none of the refused changes was kept for later.
    EXPECT_EQ(pBar->SetPos(5), 0);
    // The bar was made without ShowBar, so m_pBar is null and Picture() cannot be used.
    const QImage image = pBar->grab().toImage();
    // 5 of 0..10 on 101 pixels is 50.5, truncated to 50. Row 10 runs through the middle, where a
    // label would interrupt the run.
    EXPECT_EQ(RunFromLeft(image, 10, ToColor(crRed)), 50);
    EXPECT_EQ(CountOther(image, ToColor(crRed), ToColor(crBlue)), 0);
}

TEST_F(ProgressMessageTest, EqualBoundsNeverBreakAPositionChange)
{
    // The fraction is 0/0 at the bound and x/0 elsewhere. The bar length
    // then counts as 0 at the bound, and as the int limits beyond it.
    struct Case {
        int nPos;
        const char* pszText;
    };
    // The order matters, since each SetPos must answer the position of the case before it. The
    // position itself is stored as usual; only the fraction is special.
    const Case cases[] = {{5, "0%"}, {6, "2147483647%"}, {4, "-2147483648%"}};
    CTextProgressCtrl& bar = ShowBar(QSize(101, 21));
    bar.SetRange32(5, 5);
    int nPrevious = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nPos);
        EXPECT_EQ(bar.SetPos(c.nPos), nPrevious);
        EXPECT_EQ(bar.DisplayedText(), c.pszText);
        nPrevious = c.nPos;
    }
}

}  // namespace
