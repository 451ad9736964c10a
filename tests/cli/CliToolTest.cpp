// The quorix-cli executable as a user runs it: its help and usage errors,
// and --simulate sharing one simulated chip with the window, so that a chip
// programmed in one verifies in the other.
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "SimulatedBench.h"
#include "WinApp.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

class CQuorixDlgTestAccess {
public:
    static void InitDialog(CQuorixDlg& dlg) { dlg.OnInitDialog(); }
};

namespace {

class CToolTestApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
};

struct ToolRun {
    int nExit;
    std::string strOut;
    std::string strErr;
};

class CliToolTest : public testing::Test {
protected:
    CliToolTest()
    {
        m_app.SetProfilePath(ConfigHome() + "/quorix.ini");
        m_app.WriteProfileInt("Quorix", "LPT PORT", 1);
        SetMessageBoxPresenter([this](QWidget*, const QString& strText, UINT) {
            m_messages.push_back(strText.toStdString());
            return IDOK;
        });
    }

    ~CliToolTest() override { SetMessageBoxPresenter({}); }

    QString ConfigHome() const { return m_home.filePath("config"); }
    std::string StateFile() const { return m_home.filePath("data/quorix/simulated-device.bin").toStdString(); }

    // Runs the tool with this test's own settings and simulated chip.
    ToolRun Tool(const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", ConfigHome());
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORIX_CLI_TOOL), arguments);
        process.waitForFinished(60000);
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // Runs one command of the window on the simulated bench over the state
    // file, the way `quorix --simulate` would, and returns the bar's text.
    std::string InWindow(const QString& strHexFile, int (CQuorixDlg::*pfnCommand)())
    {
        SimulatedBench bench(StateFile());
        platform::InstallMachine(&bench.Machine());
        std::string strStatus;
        {
            CQuorixDlg dlg;
            m_app.m_pMainWnd = &dlg;
            CQuorixDlgTestAccess::InitDialog(dlg);
            dlg.show();
            dlg.LoadHexFile(strHexFile);
            (dlg.*pfnCommand)();
            strStatus = dlg.m_progress.GetWindowText().toStdString();
            m_app.m_pMainWnd = nullptr;
        }
        platform::InstallMachine(nullptr);
        return strStatus;
    }

    static QString Fixture(const char* pszName) { return QStringLiteral(QUORIX_HEX_FIXTURES "/") + pszName; }

    QTemporaryDir m_home;
    CToolTestApp m_app;
    std::vector<std::string> m_messages;
};

TEST_F(CliToolTest, ChipProgrammedFromTheTerminalVerifiesInTheWindow)
{
    const ToolRun program = Tool({"--simulate", "program", Fixture("blink.hex")});
    ASSERT_EQ(program.nExit, 0) << program.strErr;

    EXPECT_EQ(InWindow(Fixture("blink.hex"), &CQuorixDlg::OnVerify), "Verfify Ok");
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CliToolTest, ChipProgrammedInTheWindowVerifiesFromTheTerminal)
{
    ASSERT_EQ(InWindow(Fixture("bigtable.hex"), &CQuorixDlg::OnProgram), "Program Flash Ok");

    const ToolRun verify = Tool({"--simulate", "verify", Fixture("bigtable.hex")});
    EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    EXPECT_THAT(verify.strOut, HasSubstr("Flash matches"));
    const ToolRun other = Tool({"--simulate", "verify", Fixture("blink.hex")});
    EXPECT_EQ(other.nExit, 1);
    EXPECT_THAT(other.strErr, HasSubstr("verify error at 0x"));
}

TEST_F(CliToolTest, HelpVersionAndUsageErrors)
{
    const ToolRun help = Tool({"--help"});
    EXPECT_EQ(help.nExit, 0);
    for (const char* pszWord : {"eeprom-write FILE", "--simulate", "Exit status:"})
        EXPECT_THAT(help.strOut, HasSubstr(pszWord));
    const ToolRun version = Tool({"--version"});
    EXPECT_EQ(version.nExit, 0);
    EXPECT_EQ(version.strOut, "quorix-cli 4.0\n");
    const ToolRun usage = Tool({"--bit", "11", "info"});
    EXPECT_EQ(usage.nExit, 2);
    EXPECT_THAT(usage.strErr, HasSubstr("--bit takes a whole number from 1 to 10"));
}

}  // namespace
