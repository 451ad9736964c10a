// quorix-cli's programmers as a user runs them on the simulated PC: the
// list of kinds and of what is attached, a USBasp that programs the chip on
// its own header (not LPT1's), and an Arduino and a serial cable clipped
// onto LPT1's chip, whose work the parallel cable then verifies.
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
                testing::ContainsRegex(
                    "cable +a cable: on a parallel port .*\n +/dev/ttyACM0\n +/dev/ttyACM1\n +/dev/ttyS0\n"));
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

// The bench's serial cable on /dev/ttyS0 is a ponyser until
// --simulate-cable rewires it: driven as its own row it programs LPT1's
// chip; driven as another row it finds nothing and erases nothing.
TEST(CliProgrammersToolTest, ASerialCableProgramsWhenItsRowIsTheWiring)
{
    const CToolHome home;
    const QStringList part = {"--simulate=ATtiny2313"};
    const ToolRun written = home.Run(kTool, part + QStringList{"--cable", "ponyser", "auto", kBlink});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    EXPECT_THAT(written.strOut, HasSubstr("programmed and verified 72 bytes"));
    EXPECT_EQ(home.Run(kTool, part + QStringList{"verify", kBlink}).nExit, 0) << "the serial cable wrote LPT1's chip";

    const ToolRun wrong = home.Run(kTool, part + QStringList{"--cable", "dasa", "--port", "/dev/ttyS0", "erase"});
    EXPECT_EQ(wrong.nExit, 4);
    EXPECT_THAT(wrong.strErr, HasSubstr("MISO stayed inactive through a whole attempt on the \"dasa\" cable"));
    EXPECT_EQ(home.Run(kTool, part + QStringList{"verify", kBlink}).nExit, 0) << "nothing was erased";

    const ToolRun rewired = home.Run(kTool, part + QStringList{"--simulate-cable", "dasa", "--cable", "dasa", "erase"});
    EXPECT_EQ(rewired.nExit, 0) << rewired.strErr;
    EXPECT_EQ(home.Run(kTool, part + QStringList{"blank"}).nExit, 0);
}

// A cable and a port of different kinds are refused before anything is
// opened; a serial port that is not there is named.
TEST(CliProgrammersToolTest, ACableOnTheWrongKindOfPortIsRefused)
{
    struct Case {
        QStringList arguments;
        int nExit;
        const char* pszSays;
    };
    const std::vector<Case> cases = {
        {{"--cable", "ponyser", "--port", "1"},
         2,
         "the \"ponyser\" cable hangs on a serial port: give its path, as --port /dev/ttyS0, not '1'"},
        {{"--cable", "quorix", "--port", "/dev/ttyS0"},
         2,
         "the \"quorix\" cable hangs on a parallel port: LPT1, LPT2 or LPT3 (--port 1, 2 or 3), not '/dev/ttyS0'; a "
         "serial port takes a "
         "serial cable (--cable ponyser, siprog, dasa, dasa3, c2n232i) or --programmer arduino"},
        {{"--cable-pins", "serial:reset=~3,sck=7,mosi=4,miso=8", "--port", "/dev/ttyS3"},
         3,
         "/dev/ttyS3 does not exist"},
    };
    const CToolHome home;
    for (const Case& test : cases) {
        const ToolRun run = home.Run(kTool, QStringList{"--simulate"} + test.arguments + QStringList{"erase"});
        EXPECT_EQ(run.nExit, test.nExit) << test.pszSays;
        EXPECT_THAT(run.strErr, HasSubstr(test.pszSays));
        EXPECT_EQ(run.strOut, "");
    }
}

}  // namespace

namespace {

// A serial cable on a port without modem lines (a pseudo-terminal, as the
// Arduino's port on the simulated PC is, or some adapters) is told so, not
// taken for a port that went away.
TEST(CliProgrammersToolTest, ASerialCableOnAPortWithoutModemLinesIsToldSo)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "--cable", "ponyser", "--port", "/dev/ttyACM0", "info"});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_THAT(run.strErr, HasSubstr("has no modem lines to drive"));
    EXPECT_THAT(run.strErr, HasSubstr("A serial cable needs a port with DTR, RTS and CTS"));
    EXPECT_THAT(run.strErr, testing::Not(HasSubstr("unplugged")));
}

}  // namespace
