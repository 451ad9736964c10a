// quorix-cli's programmers as a user runs them on the simulated PC: the
// list of kinds and of what is attached, a USBasp that programs the chip on
// its own header (not LPT1's), and an Arduino clipped onto LPT1's chip,
// whose work the cable then verifies.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);
const QString kBlink = QStringLiteral(QUORIX_HEX_FIXTURES "/blink.hex");

TEST(CliProgrammersToolTest, ListsTheKindsAndWhatIsAttached)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "programmers"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, testing::ContainsRegex("usbasp .*\n +usb:001:[0-9]{3}\n"));
    EXPECT_THAT(run.strOut, testing::ContainsRegex("arduino .*\n +/dev/ttyACM0\n"));
    EXPECT_THAT(run.strOut,
                testing::ContainsRegex("cable +a cable: on a parallel port .*\n +/dev/ttyACM0\n +/dev/ttyS0\n"));
}

TEST(CliProgrammersToolTest, UsbaspProgramsTheChipOnItsHeaderAndTheArduinoLpt1s)
{
    const CToolHome home;
    const QStringList part = {"--simulate=ATmega328P"};
    const QStringList usbasp = part + QStringList{"--programmer", "usbasp"};
    const QStringList arduino = part + QStringList{"--programmer", "arduino", "--port", "/dev/ttyACM0"};

    const ToolRun written = home.Run(kTool, usbasp + QStringList{"auto", kBlink});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    EXPECT_THAT(written.strOut, HasSubstr("programmed and verified 72 bytes"));
    EXPECT_EQ(home.Run(kTool, usbasp + QStringList{"verify", kBlink}).nExit, 0);
    const ToolRun lpt1 = home.Run(kTool, part + QStringList{"verify", kBlink});
    EXPECT_EQ(lpt1.nExit, 1) << "LPT1's chip was not the stick's";
    EXPECT_THAT(lpt1.strErr, HasSubstr("verify error at 0x0000"));

    const ToolRun clipped = home.Run(kTool, arduino + QStringList{"auto", kBlink});
    ASSERT_EQ(clipped.nExit, 0) << clipped.strErr;
    EXPECT_EQ(home.Run(kTool, part + QStringList{"verify", kBlink}).nExit, 0) << "the Arduino wrote LPT1's chip";
}

}  // namespace
