// The port the window uses is the one it shows: a choice the settings file
// cannot keep is still used and the user is told it was not saved, and a
// stored port the window cannot show is reported once at start-up.
#include "ModalWatcher.h"
#include "QuorixTestBench.h"
#include "Resource.h"

#include <QDir>
#include <QFile>
#include <QRadioButton>

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

class PortChoiceTest : public QuorixTestBench {
protected:
    // The cast is unchecked, so nID must be the id of a radio button in a window that is already
    // open.
    bool Ticked(int nID) const { return static_cast<QRadioButton*>(m_pDlg->GetDlgItem(nID))->isChecked(); }
};

// spoil is a plain function pointer, so the lambdas given for it can capture nothing and get the
// directory as their argument.
struct UnsavableCase {
    const char* pszName;
    // Makes the settings that live in strDir unwritable; answers their path.
    QString (*spoil)(const QString& strDir);
    // Goes into the expected message word for word; the test itself adds the full stop after it.
    const char* pszReason;
};

class UnsavableChoiceTest : public PortChoiceTest, public testing::WithParamInterface<UnsavableCase> {};

TEST_P(UnsavableChoiceTest, IsReportedNamingTheFileAndStillUsed)
{
    // The window opens first and the path is spoilt afterwards, so the failure belongs to the
    // click on LPT2 and not to start-up.
    OpenWindow(1);
    ASSERT_TRUE(Ticked(IDC_LPT1));
    const QString strPath = GetParam().spoil(m_profileDir.path());
    m_app.SetProfilePath(strPath);
    m_messages.clear();

    Click(IDC_LPT2);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].strText, strPath.toStdString() +
                                         ":\nLPT2 could not be saved as the port to use: " + GetParam().pszReason +
                                         ".\nQuorix uses LPT2 until it is closed; the next start will not know of "
                                         "this choice.");
    EXPECT_TRUE(Ticked(IDC_LPT2));

    // The next operation goes to the port shown, not to the one stored.
    m_messages.clear();
    m_pDlg->OnBlank();
    ASSERT_TRUE(m_pDlg->m_port.IsOpen());
    // LPT2 is expected at 0x278, so a port opened from the earlier choice of LPT1 would be caught
    // here.
    EXPECT_EQ(m_pDlg->m_port.GetPortInfo().m_nBaseAddress, 0x278);
    ASSERT_FALSE(m_messages.empty());
    EXPECT_THAT(m_messages[0].strText, HasSubstr("not responding")) << "nothing is on LPT2's cable";
}

INSTANTIATE_TEST_SUITE_P(Settings, UnsavableChoiceTest,
                         testing::Values(UnsavableCase{"DirectoryInItsPlace",
                                                       [](const QString& strDir) {
                                                           // A directory cannot be made where a regular file
                                                           // stands, so an existing settings file has to go
                                                           // first. If there is none, remove just answers
                                                           // false.
                                                           QString strPath = strDir + "/quorix.ini";
                                                           QFile::remove(strPath);
                                                           QDir().mkpath(strPath);
                                                           return strPath;
                                                       },
                                                       "it is not a regular file"},
                                         UnsavableCase{"FileInItsDirectorysPlace",
                                                       [](const QString& strDir) {
                                                           // An empty regular file named config makes
                                                           // config/quorix.ini a path through something that is
                                                           // no directory, which the system refuses with
                                                           // ENOTDIR, "Not a directory".
                                                           QFile blocker(strDir + "/config");
                                                           blocker.open(QIODevice::WriteOnly);
                                                           return strDir + "/config/quorix.ini";
                                                       },
                                                       "Not a directory"}),
                         [](const testing::TestParamInfo<UnsavableCase>& info) {
                             return std::string(info.param.pszName);
                         });

TEST_F(PortChoiceTest, ChoiceThatIsSavedSaysNothing)
{
    OpenWindow(1);
    m_messages.clear();
    Click(IDC_LPT3);
    EXPECT_TRUE(m_messages.empty());
    // The default of 0 differs from the port chosen, so a key that was not written cannot pass for
    // 3.
    EXPECT_EQ(m_app.GetProfileInt("Quorix", "LPT PORT", 0), 3);
}

TEST_F(PortChoiceTest, StoredPortOutsideOneToThreeIsReportedOnceAndNothingIsOpened)
{
    // pszRead is the number the message quotes after parsing: 4000000000 does not fit an int and
    // becomes 2147483647, and "two" has no leading digits and becomes 0.
    const struct {
        const char* pszStored;
        const char* pszRead;
    } cases[] = {{"5", "5"}, {"0", "0"}, {"4000000000", "2147483647"}, {"two", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszStored);
        QFile file(m_app.GetProfilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[Quorix]\nLPT PORT=") + c.pszStored + "\n");
        // Closing flushes the text to disk before the window's start-up reads it.
        file.close();
        m_messages.clear();
        // The watcher has to exist before OpenWindow, or it would miss a window shown during
        // start-up.
        ModalWatcher watcher;
        OpenWindow(0);
        EXPECT_TRUE(watcher.SeenWindows().empty()) << "no first-run notice on top";
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].strText, m_app.GetProfilePath().toStdString() + ":\nLPT PORT=" + c.pszRead +
                                             " is outside 1-3, so no port is chosen.\nChoose Lpt1, Lpt2 or Lpt3.");
        for (int nID : {IDC_LPT1, IDC_LPT2, IDC_LPT3})
            EXPECT_FALSE(Ticked(nID));
        EXPECT_FALSE(m_pDlg->m_port.IsOpen());
        // The window goes before the next round rewrites the file, so each stored value meets a
        // fresh start-up.
        m_pDlg.reset();
    }
}

}  // namespace
