/*
 * Checks how the main window's two delay edits validate, store and report what is entered in them.
 * The tests change an edit through key clicks or setText and then compare the messages collected
 * in m_messages, the values in the profile and the state of the dialog. A change is validated at
 * once, so tests interested in a later step clear m_messages after preparing an invalid text. Both
 * delays start out as 1, which is the value expected wherever nothing may be stored.
 */
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
const char* const kNotANumber = "Please enter a positive integer.";
const char* const kOutOfRange = "Please enter an integer between 1 and 10.";
}  // namespace

class DelayEditTest : public QuorixTestBench {
protected:
    QLineEdit* Edit(int nID) const { return static_cast<QLineEdit*>(m_pDlg->GetDlgItem(nID)); }

    // Qt gives keyboard focus only within the active window, so the hasFocus checks depend on this
    // activation. Clearing m_messages drops whatever start-up reported, so the counts in the tests
    // begin at zero.
    void OpenActiveWindow()
    {
        OpenWindow(1);
        QApplication::setActiveWindow(m_pDlg.get());
        m_messages.clear();
    }

    static void PressKey(QWidget* pTarget, Qt::Key key) { QTest::keyClick(pTarget, key); }
};

TEST_F(DelayEditTest, EachKeystrokeIsValidatedAndOnlyValidValuesAreStored)
{
    struct Case {
        const char* pszName;
        std::function<void(QLineEdit*)> edit;
        const char* pszMessage;  // null: valid
        UINT nStored;
    };
    // The rejected inputs come first because the profile outlives the window opened for the next
    // case: had 7 been stored before them, the expected 1 would be wrong.
    const Case cases[] = {
        {"typed letter", [](QLineEdit* p) { QTest::keyClicks(p, "a"); }, kNotANumber, 1},
        {"emptied",
         [](QLineEdit* p) {
             p->selectAll();
             QTest::keyClick(p, Qt::Key_Backspace);
         },
         kNotANumber, 1},
        {"minus sign", [](QLineEdit* p) { QTest::keyClicks(p, "-"); }, kNotANumber, 1},
        {"replaced by 0",
         [](QLineEdit* p) {
             p->selectAll();
             QTest::keyClicks(p, "0");
         },
         kOutOfRange, 1},
        {"11",
         [](QLineEdit* p) {
             p->end(false);
             QTest::keyClicks(p, "1");
         },
         kOutOfRange, 1},
        {"pasted ' 7 '", [](QLineEdit* p) { p->setText(" 7 "); }, nullptr, 7},
        {"tab and 10", [](QLineEdit* p) { p->setText("\t10"); }, nullptr, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        OpenActiveWindow();
        QLineEdit* pEdit = Edit(IDC_DELAY_BIT);
        pEdit->setFocus();
        c.edit(pEdit);
        if (c.pszMessage != nullptr) {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0].strText, c.pszMessage);
            EXPECT_EQ(m_messages[0].nType, MB_ICONEXCLAMATION);
            EXPECT_TRUE(pEdit->hasFocus());
            EXPECT_EQ(pEdit->selectedText(), pEdit->text());
        } else {
            EXPECT_TRUE(m_messages.empty());
        }
        EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BIT", 0), static_cast<int>(c.nStored));
        EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BYTE", 0), 1);
    }
}

TEST_F(DelayEditTest, AnInvalidOtherEditStopsTheWriteWithItsOwnMessage)
{
    OpenActiveWindow();
    Edit(IDC_DELAY_BYTE)->setText("x");
    m_messages.clear();
    // 5 is valid by itself, yet the message and the focus belong to the other edit and DELAY BIT
    // stays 1: both edits must pass before the new value is stored.
    Edit(IDC_DELAY_BIT)->setText("5");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText, kNotANumber);
    EXPECT_TRUE(Edit(IDC_DELAY_BYTE)->hasFocus());
    EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BIT", 0), 1);
}

TEST_F(DelayEditTest, EnterInAnEditClosesOnlyWhenBothEditsAreValid)
{
    OpenActiveWindow();
    Edit(IDC_DELAY_BIT)->setText("12");
    m_messages.clear();
    PressKey(Edit(IDC_DELAY_BIT), Qt::Key_Return);
    EXPECT_EQ(m_messages.size(), 1u) << "the save exchange runs and fails";
    EXPECT_TRUE(m_pDlg->isVisible());

    Edit(IDC_DELAY_BIT)->setText("4");
    PressKey(Edit(IDC_DELAY_BIT), Qt::Key_Enter);
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->result(), IDOK);
    EXPECT_EQ(m_pDlg->m_nDelayBit, 4u);
}

TEST_F(DelayEditTest, EscapeClosesWithoutValidation)
{
    OpenActiveWindow();
    Edit(IDC_DELAY_BYTE)->setText("99");
    m_messages.clear();
    PressKey(Edit(IDC_DELAY_BYTE), Qt::Key_Escape);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(m_pDlg->isVisible());
    EXPECT_EQ(m_pDlg->result(), IDCANCEL);
}

TEST_F(DelayEditTest, EnterOnAPushButtonPressesIt)
{
    OpenActiveWindow();
    auto* pLockBit = static_cast<QPushButton*>(m_pDlg->GetDlgItem(IDC_LOCKBIT));
    pLockBit->setFocus();
    // The lock bit message shows that Return reached the button's handler, and the window staying
    // open that it did not act as OK.
    PressKey(pLockBit, Qt::Key_Return);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText, "No select Lock bit");
    EXPECT_TRUE(m_pDlg->isVisible());
}

TEST_F(DelayEditTest, SettingTheEditsFromTheMembersWritesNothing)
{
    OpenActiveWindow();
    // 0 is outside the accepted 1 to 10, so a validation triggered by this exchange would show up
    // as a message.
    m_pDlg->m_nDelayBit = 0;
    m_pDlg->UpdateData(FALSE);
    EXPECT_EQ(Edit(IDC_DELAY_BIT)->text(), "0");
    EXPECT_TRUE(m_messages.empty()) << "no notification while an exchange runs";
    EXPECT_EQ(m_app.GetProfileInt("Quorix", "DELAY BIT", 0), 1);
}
