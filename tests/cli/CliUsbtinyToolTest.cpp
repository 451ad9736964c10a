// quorix-cli --programmer usbtiny as a user runs it on the simulated PC: the
// USBtinyISP listed by where it sits, its id and its strings; Auto through
// it programs the chip on its own header; and every way it lets the user
// down (QUORIX_SIMULATED_USBTINY) is told with what to do, with the right
// exit status and nothing called done: none plugged in, not the user's to
// open, pulled out in the middle of a write, a target without supply, and
// firmware that lacks a request.
#include "ToolHome.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

// Starts the command-line tool as a child process against a simulated USBtinyISP and checks its
// exit status and both output streams. Tool() builds each command: env sets or clears the fault
// variable, then the shared simulate and programmer options go before the test's own arguments.
// Runs within one test share a scratch home, so what one run programs is there for the next, while
// another test begins with a new home. The failures are rows of a table that one parameterised
// test body goes through.
const QString kBlink = QStringLiteral(QUORIX_HEX_FIXTURES "/blink.hex");
const QString kRandom2k = QStringLiteral(QUORIX_HEX_FIXTURES "/random2k-r16-lf.hex");
const QStringList kUsbtiny = {"--simulate=ATtiny2313", "--programmer", "usbtiny"};

class CliUsbtinyToolTest : public testing::Test {
protected:
    // Runs the tool with the USBtinyISP's faults set as given ("": none).
    ToolRun Tool(const QString& strFaults, const QStringList& arguments) const
    {
        // With no faults, env -u drops a QUORIX_SIMULATED_USBTINY inherited from the caller,
        // because CToolHome passes on the whole system environment. With "absent" the list is the
        // single word QUORIX_SIMULATED_USBTINY=absent, which env takes as an assignment.
        const QStringList environment = strFaults.isEmpty() ? QStringList{"-u", "QUORIX_SIMULATED_USBTINY"}
                                                            : QStringList{"QUORIX_SIMULATED_USBTINY=" + strFaults};
        // The order matters: env reads its own options and assignments first, then the program to
        // run, and hands everything after that to the program.
        return m_home.Run(QStringLiteral("/usr/bin/env"),
                          environment + QStringList{QStringLiteral(QUORIX_CLI_TOOL)} + kUsbtiny + arguments);
    }

    CToolHome m_home;
};

TEST_F(CliUsbtinyToolTest, ListedByWhereItSitsItsIdAndStrings)
{
    const ToolRun run = Tool("", {"programmers"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    // Only the device number is left open, as any three digits. The match may sit anywhere in the
    // output, so other programmers can be listed around it.
    EXPECT_THAT(run.strOut, testing::ContainsRegex("usbtiny +a USBtinyISP: --port usb or usb:BUS:DEV\n"
                                                   " +usb:001:[0-9]{3} \\(1781:0c9f USBtinyISP\\)\n"));
}

TEST_F(CliUsbtinyToolTest, ProgramsTheChipOnItsOwnHeader)
{
    const ToolRun written = Tool("", {"auto", kBlink});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    EXPECT_THAT(written.strOut, HasSubstr("programmed and verified 72 bytes"));
    // A second process does this verify, so the written bytes must have outlived the first one in
    // the home they share.
    EXPECT_EQ(Tool("", {"verify", kBlink}).nExit, 0);
    // Runs without Tool(), which would add the usbtiny options. Home, part and file are the same
    // as above, so only the programmer differs.
    const ToolRun usbasp = m_home.Run(QStringLiteral(QUORIX_CLI_TOOL),
                                      {"--simulate=ATtiny2313", "--programmer", "usbasp", "verify", kBlink});
    EXPECT_EQ(usbasp.nExit, 1) << "the USBasp's chip is another";
}

struct Letdown {
    // Becomes the end of the test's name, so it has to be unique in the table and made of letters
    // and digits.
    const char* pszName;
    const char* pszFaults;
    // READ_FILE in here stands for a path that is not known until the test has its home, long
    // after the table is built.
    QStringList arguments;
    // In the table, 3 goes with a fault of the programmer itself and 4 with a target that does not
    // answer.
    int nExit;
    std::vector<std::string> says;
};

// The fixture already is a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CliUsbtinyLetdownTest : public CliUsbtinyToolTest, public testing::WithParamInterface<Letdown> {};

TEST_P(CliUsbtinyLetdownTest, IsToldWithWhatToDoAndNothingIsCalledDone)
{
    const Letdown& letdown = GetParam();
    // The row is const, so the placeholder is filled in on a copy.
    QStringList arguments = letdown.arguments;
    arguments.replaceInStrings(QStringLiteral("READ_FILE"), m_home.Path("read.hex"));
    const ToolRun run = Tool(letdown.pszFaults, arguments);
    EXPECT_EQ(run.nExit, letdown.nExit) << run.strErr;
    for (const std::string& strText : letdown.says)
        EXPECT_THAT(run.strErr, HasSubstr(strText));
    // Without the first letter this catches "Programmed" and "programmed" alike. Only standard
    // output is searched, because the unplugged row wants "partly programmed" among the errors.
    EXPECT_THAT(run.strOut, Not(HasSubstr("rogrammed")));
    EXPECT_THAT(run.strOut, Not(HasSubstr("erified")));
    EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr(" Ok")));
    EXPECT_FALSE(QFile::exists(m_home.Path("read.hex"))) << "no file from a read that failed";
}

// The lambda at the end names each case after its row, so the first one's name ends in
// /NonePluggedIn instead of /0.
INSTANTIATE_TEST_SUITE_P(
    Ways, CliUsbtinyLetdownTest,
    testing::Values(Letdown{"NonePluggedIn",
                            "absent",
                            {"auto", kBlink},
                            3,
                            {"no USBtinyISP found: is it plugged in? ('lsusb' lists it as 1781:0c9f)"}},
                    Letdown{
                        "NotTheUsersToOpen",
                        "denied",
                        {"erase"},
                        3,
                        {"the USBtinyISP at usb:001:003 cannot be opened: /dev/bus/usb/001/003 is not yours to open",
                         "/usr/lib/udev/rules.d/60-quorix-usbasp.rules", "unplug the programmer and plug it in again",
                         "sudo usermod -aG plugdev $USER", "this line for 1781:0c9f"}},
                    // Past the power-up, the signature and the lock read, into the pages.
                    Letdown{"PulledOutInTheMiddleOfAWrite",
                            "unplug:40",
                            {"program", kRandom2k},
                            3,
                            {"program cut short during Program Flash",
                             "the USBtinyISP (usb:001:003) is gone: it was unplugged", "partly programmed"}},
                    Letdown{"TargetWithoutSupply",
                            "unpowered",
                            {"auto", kBlink},
                            4,
                            {"device not responding on the USBtinyISP at usb:001:003",
                             "no chip answered Programming Enable at 200 kHz", "Check that the target has its supply",
                             "the right way round"}},
                    Letdown{"FirmwareThatLacksARequest",
                            "lacks:9",
                            {"read", "READ_FILE"},
                            3,
                            {"read cut short during Read Flash", "answered request 9 (FLASH_READ) with 0 of 128 bytes",
                             "its firmware lacks this request"}}),
    [](const testing::TestParamInfo<Letdown>& info) { return info.param.pszName; });

// Stands apart from the table because a row can only demand texts, not forbid one.
TEST_F(CliUsbtinyToolTest, ATargetWithoutSupplyIsNotToldToFitAJumper)
{
    const ToolRun run = Tool("unpowered", {"erase"});
    EXPECT_EQ(run.nExit, 4);
    EXPECT_THAT(run.strErr, Not(HasSubstr("jumper")));
}

TEST_F(CliUsbtinyToolTest, MalformedFaultsAreRefusedBeforeAnyChipIsTouched)
{
    // In turn: a count left out, a count that is no number, a request number one past what a byte
    // holds, an empty entry after the comma, and an unknown word.
    for (const char* pszFaults : {"unplug", "unplug:x", "lacks:256", "absent,", "gone"}) {
        SCOPED_TRACE(pszFaults);
        const ToolRun run = Tool(pszFaults, {"erase"});
        EXPECT_EQ(run.nExit, 4);
        EXPECT_THAT(run.strErr, HasSubstr(std::string("QUORIX_SIMULATED_USBTINY=") + pszFaults +
                                          ": give a comma-separated list of absent, denied, unplug:N"));
        // The five runs share one home, so a directory left by an earlier row would fail the later
        // rows too.
        EXPECT_FALSE(QDir(m_home.Path("data/quorix")).exists()) << "no chip was made";
    }
}

}  // namespace
