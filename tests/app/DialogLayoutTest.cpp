/*
 * Checks the geometry, captions, Tab order and radio groups of the main window and its two small
 * boxes. Expected turns a rectangle in dialog units into pixels with the base units of the very
 * dialog under test, so the numbers hold whatever font the machine gives it. The tests then
 * compare those rectangles with what the open windows report.
 */
#include "AboutDlg.h"
#include "LptDlg.h"
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// Pixel rectangles follow from the dialog font's base units: x and width in
// quarters of the average character width, y and height in eighths of the
// character height, rounded half away from zero.
class DialogLayoutTest : public QuorixTestBench {
protected:
    static QRect Expected(const CDialog& dlg, int x, int y, int w, int h)
    {
        const QSize base = dlg.BaseUnits();
        // Adding half the divisor before the integer division rounds a half up: 6 units at a base
        // width of 7 give (42 + 2) / 4 = 11, for 10.5. Position and size are scaled separately.
        auto scale = [](int n, int nBase, int nDivisor) { return (n * nBase + nDivisor / 2) / nDivisor; };
        return {scale(x, base.width(), 4), scale(y, base.height(), 8), scale(w, base.width(), 4),
                scale(h, base.height(), 8)};
    }
};

TEST_F(DialogLayoutTest, MainWindowControlsStandWhereTheTableSays)
{
    CQuorixDlg& dlg = OpenWindow(1);
    // With a base width of 0 the expected x and width would come out 0 everywhere and the
    // comparisons below would mean nothing.
    ASSERT_GT(dlg.BaseUnits().width(), 0);
    // The design's 172 units, and a line under the bar for what the window
    // works on and Stop.
    EXPECT_EQ(dlg.size(), Expected(dlg, 0, 0, 205, 187).size());
    EXPECT_EQ(dlg.GetDlgItem(IDC_STATUS_LINE)->geometry(), Expected(dlg, 6, 171, 154, 8));
    EXPECT_EQ(dlg.GetDlgItem(IDC_STOP)->geometry(), Expected(dlg, 163, 168, 36, 14));
    EXPECT_FALSE(dlg.GetDlgItem(IDC_STOP)->isEnabled()) << "Stop only while an operation runs";
    EXPECT_EQ(dlg.windowTitle(), "Quorix");
    EXPECT_EQ(dlg.GetDlgItem(IDC_ERASE)->geometry(), Expected(dlg, 12, 21, 50, 14));
    EXPECT_EQ(dlg.GetDlgItem(IDC_LOCK2)->geometry(), Expected(dlg, 82, 32, 47, 10));
    EXPECT_EQ(dlg.GetDlgItem(IDC_DELAY_BYTE)->geometry(), Expected(dlg, 152, 120, 40, 14));
    EXPECT_EQ(dlg.GetDlgItem(IDC_OPEN_HEX)->geometry(), Expected(dlg, 81, 122, 50, 14));
    // The bordered progress bar sits inside its one-pixel frame.
    const QRect rcBar = Expected(dlg, 5, 151, 194, 14);
    EXPECT_EQ(dlg.m_progress.parentWidget()->geometry(), rcBar);
    EXPECT_EQ(dlg.m_progress.size(), rcBar.size() - QSize(2, 2));
    EXPECT_EQ(static_cast<QPushButton*>(dlg.GetDlgItem(IDC_AUTO))->text(), "Auto");
}

TEST_F(DialogLayoutTest, TabOrderRunsThroughTheTabStopsInTableOrder)
{
    CQuorixDlg& dlg = OpenWindow(1);
    const int order[] = {IDC_ERASE,   IDC_BLANK,     IDC_PROGRAM,    IDC_VERIFY,  IDC_AUTO,
                         IDC_LOCKBIT, IDC_DELAY_BIT, IDC_DELAY_BYTE, IDC_OPEN_HEX};
    // nextInFocusChain gives the very next widget, whether or not it takes the focus, so anything
    // slipped in between two of these fails the test.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(dlg.GetDlgItem(order[i])->nextInFocusChain(), dlg.GetDlgItem(order[i + 1])) << order[i];
    EXPECT_EQ(dlg.GetDlgItem(IDC_LOCK1)->focusPolicy(), Qt::ClickFocus);
}

// Radio buttons under one parent exclude each other in Qt unless they are grouped, so a tick on a
// lock button would clear the port's if the two sets were not kept apart.
TEST_F(DialogLayoutTest, RadioGroupsAreIndependent)
{
    CQuorixDlg& dlg = OpenWindow(1);
    static_cast<QRadioButton*>(dlg.GetDlgItem(IDC_LOCK2))->click();
    EXPECT_TRUE(dlg.IsDlgButtonChecked(IDC_LOCK2));
    EXPECT_TRUE(dlg.IsDlgButtonChecked(IDC_LPT1)) << "the port group keeps its tick";
    static_cast<QRadioButton*>(dlg.GetDlgItem(IDC_LOCK1))->click();
    EXPECT_FALSE(dlg.IsDlgButtonChecked(IDC_LOCK2));
}

TEST_F(DialogLayoutTest, NoticeAndAboutBoxHaveTheirCaptionsAndSizes)
{
    CQuorixDlg& dlg = OpenWindow(1);
    CLptDlg notice(&dlg);
    CAboutDlg about(&dlg);
    EXPECT_EQ(notice.windowTitle(), "First Run QUORIX");
    // Each box is measured with its own base units, not the main window's.
    EXPECT_EQ(notice.size(), Expected(notice, 0, 0, 216, 79).size());
    EXPECT_EQ(about.windowTitle(), "About Quorix");
    EXPECT_EQ(about.size(), Expected(about, 0, 0, 235, 55).size());
}
