// The quorix-cli executable as a user runs it: its help and usage errors,
// and --simulate sharing one simulated chip with the window, so that a chip
// programmed in one verifies in the other.
#include "MessageBox.h"
#include "PrivateProfile.h"
#include "QuorixDlg.h"
#include "SimulatedBench.h"
#include "ToolHome.h"
#include "WinApp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

// InWindow runs no modal loop that would initialise the dialog, so it calls OnInitDialog through
// this class, before the window is shown and a file is loaded.
class CQuorixDlgTestAccess {
public:
    static void InitDialog(CQuorixDlg& dlg) { dlg.OnInitDialog(); }
};

namespace {

// Gives the dialog an application object to live under. InitInstance opens nothing, because
// InWindow makes a dialog of its own for each command it runs.
class CToolTestApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
};

// Each test gets a fresh home, so no chip state or settings carry over from another test. The tool
// runs as a separate process while the window runs in this one; the two meet only in the files of
// that home.
class CliToolTest : public testing::Test {
protected:
    CliToolTest()
    {
        // The tool is started with XDG_CONFIG_HOME set to this same folder, so window and tool
        // read one quorix.ini.
        m_app.SetProfilePath(ConfigHome() + "/quorix.ini");
        m_app.WriteProfileInt("Quorix", "LPT PORT", 1);
        // A real message box would wait for a click that never comes. This one records the text
        // for the test to check and answers OK at once.
        SetMessageBoxPresenter([this](QWidget*, const QString& strText, UINT) {
            m_messages.push_back(strText.toStdString());
            return IDOK;
        });
    }

    // The presenter captures this fixture, so it is taken out before m_messages, which it writes
    // to, is destroyed.
    ~CliToolTest() override { SetMessageBoxPresenter({}); }

    QString ConfigHome() const { return m_home.ConfigHome(); }
    std::string StateFile() const { return m_home.StateFile(); }

    // Runs the tool with this test's own settings and simulated chip.
    ToolRun Tool(const QStringList& arguments) const { return m_home.Run(QStringLiteral(QUORIX_CLI_TOOL), arguments); }

    // Runs one command of the window on the simulated bench over the state
    // file, the way `quorix --simulate` would, and returns the bar's text.
    std::string InWindow(const QString& strHexFile, int (CQuorixDlg::*pfnCommand)())
    {
        // The bench works on the very file the tool keeps its simulated chip in. It is declared
        // outside the inner block so that it outlives the dialog that uses its machine.
        SimulatedBench bench(StateFile());
        platform::InstallMachine(&bench.Machine());
        std::string strStatus;
        {
            // The inner block ends the dialog's life while the machine is still installed;
            // anything its destructor does with the ports still finds a machine there.
            CQuorixDlg dlg;
            m_app.m_pMainWnd = &dlg;
            CQuorixDlgTestAccess::InitDialog(dlg);
            dlg.show();
            dlg.LoadHexFile(strHexFile);
            (dlg.*pfnCommand)();
            // The text is copied out as a std::string here because the progress bar goes away with
            // the dialog at the end of the block.
            strStatus = dlg.m_progress.GetWindowText().toStdString();
            m_app.m_pMainWnd = nullptr;
        }
        // InstallMachine was given a pointer into the local bench, so it has to be withdrawn
        // before the return destroys the bench.
        platform::InstallMachine(nullptr);
        return strStatus;
    }

    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    // A caller that compares two results must first check that one of them is not empty.
    static QByteArray ReadFile(const std::string& strPath)
    {
        QFile file(QString::fromStdString(strPath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString Fixture(const char* pszName) { return QStringLiteral(QUORIX_HEX_FIXTURES "/") + pszName; }

    // Declared first because the constructor takes the settings path from it. It is also destroyed
    // last, so the folder is still there while m_app goes away.
    CToolHome m_home;
    CToolTestApp m_app;
    std::vector<std::string> m_messages;
};

TEST_F(CliToolTest, ChipProgrammedFromTheTerminalVerifiesInTheWindow)
{
    // Run waits for the tool to end, so by the time the window opens the programmed chip exists
    // only as the state file.
    const ToolRun program = Tool({"--simulate", "program", Fixture("blink.hex")});
    ASSERT_EQ(program.nExit, 0) << program.strErr;

    EXPECT_EQ(InWindow(Fixture("blink.hex"), &CQuorixDlg::OnVerify), "Verfify Ok");
    // A verify that succeeds must not raise a message box; the progress bar's text is the whole
    // report.
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(CliToolTest, ChipProgrammedInTheWindowVerifiesFromTheTerminal)
{
    ASSERT_EQ(InWindow(Fixture("bigtable.hex"), &CQuorixDlg::OnProgram), "Program Flash Ok");

    const ToolRun verify = Tool({"--simulate", "verify", Fixture("bigtable.hex")});
    EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    EXPECT_THAT(verify.strOut, HasSubstr("Flash matches"));
    // The chip still holds bigtable.hex, so another file must be refused. This shows that the
    // match above was a real comparison, and that a difference exits with 1 rather than the 2 of a
    // usage error.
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
    // 11 is one past the top of the range 1 to 10, so this also pins the upper bound.
    const ToolRun usage = Tool({"--bit", "11", "info"});
    EXPECT_EQ(usage.nExit, 2);
    EXPECT_THAT(usage.strErr, HasSubstr("--bit takes a whole number from 1 to 10"));
}

// A file that cannot be opened reads as "<missing>", so a failed comparison shows that the file
// was absent rather than empty.
std::string TextOfFile(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

// An EEPROM backup holds every byte, erased ones too, so writing it back
// makes the EEPROM what it was; an all-erased one included.
TEST_F(CliToolTest, EepromBackupRestoresByteForByte)
{
    const QString strBackup = m_home.Path("backup.hex");
    // Erasing first leaves every EEPROM byte at 0xFF, the case where a writer that leaves out
    // blank bytes would save no data at all.
    const ToolRun erase = Tool({"--simulate", "erase"});
    ASSERT_EQ(erase.nExit, 0) << erase.strErr;
    const ToolRun backup = Tool({"--simulate", "eeprom-read", strBackup});
    ASSERT_EQ(backup.nExit, 0) << backup.strErr;
    const std::string strText = TextOfFile(strBackup);
    // 128 bytes at 16 to a record make 8 data records, and the end record makes 9 lines. Had the
    // erased bytes been dropped, only the end record would remain.
    EXPECT_EQ(std::count(strText.begin(), strText.end(), '\n'), 9) << "eight records of 16 bytes and the end record";
    const ToolRun restore = Tool({"--simulate", "eeprom-write", strBackup});
    EXPECT_EQ(restore.nExit, 0) << restore.strErr;
    EXPECT_THAT(restore.strOut, HasSubstr("Wrote and verified 128 EEPROM bytes"));
}

// The files read writes: replaced whole, or refused with the reason.
TEST_F(CliToolTest, ReadReplacesItsFileSafelyOrSaysWhyNot)
{
    QDir(m_home.Dir()).mkdir("folder");
    const QString strKept = m_home.Path("kept.hex");
    {
        QFile kept(strKept);
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("old\n");
    }
    // The owner may read but not write. The file's folder stays writable, so a tool that replaced
    // the file by renaming a new one over it would succeed unless it looked at the file's own
    // permissions first.
    QFile::setPermissions(strKept, QFileDevice::ReadOwner);
    const QString strTarget = m_home.Path("target.hex");
    const QString strLink = m_home.Path("link.hex");
    {
        QFile target(strTarget);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write("old\n");
    }
    // This is mode 0604, which a newly created file would hardly get by itself: with a umask of
    // 022 it would be 0644. Finding it again afterwards shows that the mode was carried over from
    // the old file.
    QFile::setPermissions(strTarget, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_TRUE(QFile::link(strTarget, strLink));
    struct Case {
        QString strFile;
        int nExit;
        std::string strError;
    };
    // The first three are refused with exit status 2 and the last two succeed. A name of 300
    // characters is past the 255 bytes that Linux file systems commonly allow. /dev/null is a
    // device, which must be written to and not replaced by a file.
    const Case cases[] = {
        {m_home.Path("folder"), 2, ": it is a directory: give a file name"},
        {strKept, 2, ": it is read-only: make it writable (chmod u+w) or choose another name"},
        {m_home.Path(QString(300, 'n')), 2, ": the name is too long"},
        {strLink, 0, ""},
        {"/dev/null", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strFile.toStdString());
        const ToolRun run = Tool({"--simulate", "eeprom-read", c.strFile});
        EXPECT_EQ(run.nExit, c.nExit);
        if (c.nExit != 0) {
            // The message has to name the file exactly as the user typed it, directly followed by
            // the reason.
            EXPECT_THAT(run.strErr, HasSubstr(c.strFile.toStdString() + c.strError));
        }
    }
    EXPECT_EQ(TextOfFile(strKept), "old\n");
    EXPECT_TRUE(QFileInfo(strLink).isSymLink()) << "a link stays a link";
    // The backup went through the link into its target. The text is the head of a HEX record: 0x10
    // data bytes, address 0000, type 00.
    EXPECT_THAT(TextOfFile(strTarget), testing::StartsWith(":10000000"));
    // Qt reports the rights of the current user as well as those of the owner. The test owns the
    // file, so ReadUser and WriteUser join the three flags set above.
    EXPECT_EQ(QFile::permissions(strTarget), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Neither the refused runs nor the successful ones may leave a temporary file behind.
    EXPECT_TRUE(QDir(m_home.Dir()).entryList({".quorix-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

// A file read can only hold one chip, and never the simulated chip's own
// state: each refused before any chip is touched.
TEST_F(CliToolTest, ReadIntoAFileThatCannotHoldItIsRefusedFirst)
{
    const QString strBackup = m_home.Path("backup.hex");
    for (const char* pszCommand : {"read", "eeprom-read"}) {
        SCOPED_TRACE(pszCommand);
        // Two ports mean two chips, and the second read would overwrite the first in the single
        // file.
        const ToolRun several = Tool({"--simulate", "--port", "1,2", pszCommand, strBackup});
        EXPECT_EQ(several.nExit, 2);
        EXPECT_THAT(several.strErr, HasSubstr(std::string(pszCommand) + " writes one FILE from one chip: give one "
                                                                        "port (--port N), not several"));
        EXPECT_FALSE(QFile::exists(strBackup));
        // The home is new and nothing has been programmed yet, so a state file could only come
        // from a run that got as far as the simulated chip.
        EXPECT_FALSE(QFile::exists(StateFile().c_str())) << "no chip was touched";
    }
    // From here on a state file has to exist, as it is the target that the next loop tries to
    // overwrite.
    ASSERT_EQ(Tool({"--simulate", "program", Fixture("blink.hex")}).nExit, 0);
    const std::string strState = TextOfFile(StateFile().c_str());
    for (const char* pszCommand : {"read", "eeprom-read"}) {
        SCOPED_TRACE(pszCommand);
        const ToolRun own = Tool({"--simulate", pszCommand, StateFile().c_str()});
        EXPECT_EQ(own.nExit, 2);
        EXPECT_THAT(own.strErr, HasSubstr(StateFile() + ": it is the simulated chip's own state file"));
        EXPECT_EQ(TextOfFile(StateFile().c_str()), strState);
    }
    // Equal text shows that the file was not altered; this also shows that the tool can still load
    // it and finds the same program inside.
    EXPECT_EQ(Tool({"--simulate", "verify", Fixture("blink.hex")}).nExit, 0);
}

// Past a file-size limit (ulimit -f) the write fails and is said to.
TEST_F(CliToolTest, FileSizeLimitIsAWriteErrorWithItsReason)
{
    // A part that writes pages: quick to fill.
    ASSERT_EQ(Tool({"--simulate=ATtiny2313", "auto", Fixture("bigtable.hex")}).nExit, 0);
    // Each record of 16 bytes takes 43 characters and a newline. 1600 bytes are 100 records, or
    // about 4400 characters, against a limit of 6 * 512 = 3072, so the write fails part way
    // through.
    const QString strBackup = m_home.Path("backup.hex");
    // 3 KB (ulimit counts 512-byte blocks): room for the chip's state, not
    // for 1.6 KB of flash as HEX text.
    const ToolRun run =
        m_home.Run(QStringLiteral("/bin/sh"), {"-c", "ulimit -f 6 && exec \"$0\" \"$@\"", QUORIX_CLI_TOOL,
                                               "--simulate=ATtiny2313", "read", strBackup});
    // Going over the limit raises SIGXFSZ, which by default kills the process, and Finished would
    // then give -1. Status 2 shows that the tool outlived the signal and reported the error
    // itself. The shell's exec puts the tool in its own place, so this is the tool's status.
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr(strBackup.toStdString() + ": File too large"));
    EXPECT_FALSE(QFile::exists(strBackup));
    EXPECT_TRUE(QDir(m_home.Dir()).entryList({".quorix-*"}, QDir::Hidden | QDir::Files).isEmpty());
}

TEST_F(CliToolTest, OutputThatCannotBeWrittenFailsTheRun)
{
    // Writes to /dev/full fail as if the disk were full. Output that is buffered may meet the
    // error only when it is flushed, so the tool has to check for it before it chooses its exit
    // status. The shell is needed for the redirection, as Run collects output through pipes.
    const std::string strCommand = std::string(QUORIX_CLI_TOOL) + " --simulate info > /dev/full 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(strCommand.c_str())), 2);
}

// --- cables

TEST_F(CliToolTest, CablesListsEveryRowAndMarksTheOneInUse)
{
    const CPrivateProfile profile(ConfigHome() + "/quorix.ini");
    // A ~ before a pin marks that line as inverted; here it is the reset line. The listing has to
    // give the row back with the mark in place.
    ASSERT_TRUE(profile.WriteString("Cables", "bench", "reset=~16,sck=14,mosi=17,miso=15"));
    ASSERT_TRUE(profile.WriteString("Quorix", "CABLE", "bench"));

    const ToolRun stored = Tool({"cables"});
    EXPECT_EQ(stored.nExit, 0) << stored.strErr;
    EXPECT_THAT(stored.strOut, HasSubstr("  stk200         reset=9,sck=6,mosi=7,miso=10,buff=4,5\n"));
    EXPECT_THAT(stored.strOut, HasSubstr("  xil            reset=4,sck=3,mosi=2,miso=13,buff=5,~6\n"));
    EXPECT_THAT(stored.strOut, HasSubstr("* bench          reset=~16,sck=14,mosi=17,miso=15  (settings)\n"));
    // The option wins over the CABLE setting for this run, and the name is matched without regard
    // to case: DT006 finds dt006.
    const ToolRun chosen = Tool({"--cable", "DT006", "cables"});
    EXPECT_THAT(chosen.strOut, HasSubstr("* dt006 "));
    // Two spaces in place of the star: bench is still listed but no longer marked, so only the
    // chosen row carries the mark.
    EXPECT_THAT(chosen.strOut, HasSubstr("  bench "));
}

struct BadCableCase {
    const char* pszName;
    QStringList arguments;
    const char* pszCables;  // the [Cables] lines, or null
    const char* pszMessage;
};

TEST_F(CliToolTest, BadCableChoicesAreRefusedNeverReplacedByTheDefault)
{
    // The two settings cases name no cable on the command line, yet a bad [Cables] line stops the
    // run, even for a plain listing. Names differing only in case, such as mine and Mine, count as
    // the same name.
    const BadCableCase cases[] = {
        {"unknown name", {"--cable", "stk500", "info"}, nullptr, "unknown cable 'stk500' (cables: quorix, stk200"},
        {"bad pins",
         {"--cable-pins", "reset=3,sck=2,mosi=1,miso=3", "info"},
         nullptr,
         "--cable-pins: miso: pin 3 is not a status input"},
        {"both",
         {"--cable", "stk200", "--cable-pins", "reset=3,sck=2,mosi=1,miso=10", "info"},
         nullptr,
         "give --cable or --cable-pins, not both"},
        {"bad settings entry",
         {"--simulate", "info"},
         "mine=reset=3,sck=2,mosi=2,miso=10",
         "quorix.ini: cable mine: mosi: pin 2 is already used by sck"},
        {"one name for two cables",
         {"--simulate", "cables"},
         "mine=reset=3,sck=2,mosi=1,miso=10\nMine=reset=4,sck=2,mosi=1,miso=10",
         "quorix.ini: cable mine: the name is given twice; give each cable a name of its own"},
        {"simulated cable without the simulated PC",
         {"--simulate-cable", "stk200", "info"},
         nullptr,
         "--simulate-cable needs --simulate"},
    };
    for (const BadCableCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Cases must not see each other's cables. This also removes the port setting the fixture
        // wrote, so a case without [Cables] lines runs with no settings file.
        QFile::remove(ConfigHome() + "/quorix.ini");
        if (c.pszCables != nullptr)
            m_home.Write("config/quorix.ini", std::string("[Cables]\n") + c.pszCables + "\n");
        const ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.nExit, 2);
        EXPECT_THAT(run.strErr, HasSubstr(c.pszMessage));
        EXPECT_EQ(run.strOut, "");
        EXPECT_FALSE(QFile::exists(StateFile().c_str())) << "no chip was touched";
    }
}

TEST_F(CliToolTest, SimulatedChipOnAnotherCableAnswersOnlyThatCable)
{
    // The simulated wiring and the cable the tool drives are set separately; here they agree, so
    // the chip answers and gets programmed.
    const ToolRun right =
        Tool({"--simulate", "--simulate-cable", "atisp", "--cable", "atisp", "auto", Fixture("blink.hex")});
    EXPECT_EQ(right.nExit, 0) << right.strErr;

    // Now the tool drives stk200 pins while the chip still hangs on atisp. Erase is the telling
    // command, since it would destroy the contents if it got through.
    const ToolRun wrong = Tool({"--simulate", "--simulate-cable", "atisp", "--cable", "stk200", "erase"});
    EXPECT_EQ(wrong.nExit, 4);
    EXPECT_THAT(wrong.strErr, HasSubstr("device not responding on LPT1: "));
    EXPECT_THAT(wrong.strErr, HasSubstr("\"stk200\" cable"));

    const ToolRun verify =
        Tool({"--simulate", "--simulate-cable", "atisp", "--cable", "atisp", "verify", Fixture("blink.hex")});
    EXPECT_EQ(verify.nExit, 0) << "the wrong cable erased nothing: " << verify.strErr;
}

TEST_F(CliToolTest, RowThatInvertsMisoWrongStopsNamingItAndChangesNoChip)
{
    // The chip in step takes Programming Enable while the PC reads the
    // echo's complement: nothing may follow it.
    for (const char* pszPart : {"AT90S2313", "ATtiny2313", "ATtiny13A", "ATmega328P"}) {
        const QString strSimulate = QStringLiteral("--simulate=") + pszPart;
        ASSERT_EQ(Tool({strSimulate, "program", Fixture("blink.hex")}).nExit, 0) << pszPart;
        // The AT90S2313 is kept in the state file of the plain --simulate; each of the other parts
        // has a file named after it.
        const std::string strFile =
            std::string(pszPart) == "AT90S2313"
                ? StateFile()
                : m_home.Path(QStringLiteral("data/quorix/simulated-") + pszPart + ".bin").toStdString();
        // ReadFile gives an empty array for a missing file, so without the check below a wrong
        // path would compare empty with empty and pass.
        const QByteArray before = ReadFile(strFile);
        ASSERT_FALSE(before.isEmpty()) << strFile;
        for (const char* pszCommand : {"info", "verify", "erase"}) {
            // Only MISO is marked inverted, so what the PC sends reaches the chip correctly and
            // just the answer is misread. Programming Enable should echo 0x53; its complement is
            // 0xAC.
            QStringList arguments = {strSimulate, "--cable-pins", "reset=3,sck=2,mosi=1,miso=~10", pszCommand};
            if (std::string(pszCommand) == "verify")
                arguments << Fixture("blink.hex");
            const ToolRun run = Tool(arguments);
            EXPECT_EQ(run.nExit, 4) << pszPart << " " << pszCommand;
            EXPECT_THAT(run.strErr, HasSubstr("MISO answered the complement of the echo"));
            EXPECT_THAT(run.strErr, HasSubstr("MISO line's inversion"));
            // The whole state file is compared, so the failed erase must have left every stored
            // byte of the chip as it was.
            EXPECT_EQ(ReadFile(strFile), before) << pszPart << " " << pszCommand;
        }
    }
}
}  // namespace
