// quorix-cli on a PC without a parallel port, which is most PCs: on the
// simulated PC built without one, and on this host where it has none. No
// run aborts: each ends with its message and exit status 3, a run with no
// programmer chosen names what is attached and how to choose it, and one
// that names an attached programmer programs through it.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);
const QString kBlink = QStringLiteral(QUORIX_HEX_FIXTURES "/blink.hex");
const QStringList kNoLpt = {"--simulate=ATtiny2313", "--simulate-no-lpt"};

TEST(CliNoParallelPortToolTest, NothingChosenNamesWhatIsAttachedAndHowToChooseIt)
{
    const CToolHome home;
    for (const char* pszCommand : {"info", "erase"}) {
        const ToolRun run = home.Run(kTool, kNoLpt + QStringList{pszCommand});
        EXPECT_EQ(run.nExit, 3) << pszCommand;
        EXPECT_THAT(run.strErr, HasSubstr("this PC has no parallel port, and no programmer is chosen"));
        EXPECT_THAT(run.strErr, testing::ContainsRegex("usbasp usb:001:[0-9]{3} \\(--programmer usbasp --port "
                                                       "usb:001:[0-9]{3}\\)"));
        EXPECT_THAT(run.strErr, testing::ContainsRegex("serial ports, where a board or a serial cable may hang: "
                                                       "/dev/ttyACM0, .*/dev/ttyS0.* \\(--programmer arduino --port "
                                                       "PATH"));
        EXPECT_THAT(run.strErr, Not(HasSubstr("Lpt1-Lpt3")));
    }
}

TEST(CliNoParallelPortToolTest, AParallelPortAskedForIsToldNeverAnAbort)
{
    const CToolHome home;
    for (const QStringList& arguments :
         {kNoLpt + QStringList{"--port", "1", "info"}, kNoLpt + QStringList{"--port", "1,2", "erase"},
          kNoLpt + QStringList{"--cable", "stk200", "--port", "3", "blank"}}) {
        const ToolRun run = home.Run(kTool, arguments);
        EXPECT_EQ(run.nExit, 3) << arguments.join(' ').toStdString();
        EXPECT_THAT(run.strErr, HasSubstr(": this PC has no parallel port ('quorix-cli programmers' lists"));
        EXPECT_THAT(run.strErr, Not(HasSubstr("terminate")));
    }
}

TEST(CliNoParallelPortToolTest, AnAttachedProgrammerChosenProgramsTheChip)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, kNoLpt + QStringList{"--programmer", "usbasp", "auto", kBlink});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("programmed and verified 72 bytes"));
    EXPECT_EQ(home.Run(kTool, kNoLpt + QStringList{"--programmer", "usbasp", "verify", kBlink}).nExit, 0);
}

// This host, as it is: run only where it has no parallel port.
TEST(CliNoParallelPortToolTest, OnThisHostWithoutAParallelPortTheRunEndsWithItsMessage)
{
    for (const char* pszPath : {"/proc/sys/dev/parport", "/dev/parport0", "/dev/parport1", "/dev/parport2"}) {
        if (std::filesystem::exists(pszPath))
            GTEST_SKIP() << "this host has a parallel port (" << pszPath << ")";
    }
    const CToolHome home;
    const ToolRun lpt = home.Run(kTool, {"--port", "1", "info"});
    EXPECT_EQ(lpt.nExit, 3);
    EXPECT_THAT(lpt.strErr, HasSubstr("LPT1: this PC has no parallel port"));
    const ToolRun none = home.Run(kTool, {"info"});
    EXPECT_EQ(none.nExit, 3);
    EXPECT_THAT(none.strErr, HasSubstr("this PC has no parallel port, and no programmer is chosen"));
}

}  // namespace
