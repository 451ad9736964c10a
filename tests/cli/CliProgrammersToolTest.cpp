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
    // Each serial port with the USB device behind it, where it has one.
    EXPECT_THAT(run.strOut, testing::ContainsRegex("arduino .*\n +/dev/ttyACM0: Arduino Uno \\(2341:0043, serial "
                                                   "[0-9A-F]+\\)\n"));
    EXPECT_THAT(run.strOut,
                testing::ContainsRegex("cable +a cable: on a parallel port .*\n +/dev/ttyACM0: .*\n "
                                       "+/dev/ttyACM1: Pololu .*\n( +/dev/ttyACM[23]: .*\n)* +/dev/ttyS0\n"));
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

namespace {

// What a programmer cannot take is a usage error, told before anything is
// opened: a port of another kind, a missing port, a rate or a clock it has
// no setting for.
// Two names of one programmer in a gang would have two threads drive it.
TEST(CliProgrammersToolTest, AProgrammerNamedTwiceInAGangIsRefused)
{
    const CToolHome home;
    const QString byId =
        QStringLiteral("/dev/serial/by-id/usb-Arduino__www.arduino.cc__0043_85736323838351F0D1E2-if00");
    const struct {
        QStringList line;
        const char* pszError;
    } cases[] = {
        {{"--programmer", "usbasp", "--port", "usb,usb:001:002"},
         "--port names one programmer twice: 'usb' and 'usb:001:002' are both usb:001:002; give each once. Nothing "
         "was done"},
        {{"--programmer", "arduino", "--port", byId + ",/dev/ttyACM0"},
         "are both /dev/ttyACM0; give each once. Nothing was done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.join(' ').toStdString());
        const ToolRun run = home.Run(kTool, QStringList{"--simulate"} + c.line + QStringList{"erase"});
        EXPECT_EQ(run.nExit, 2);
        EXPECT_THAT(run.strErr, HasSubstr(c.pszError));
        EXPECT_EQ(run.strOut, "");
    }
    // The link alone is the board it names.
    const ToolRun linked = home.Run(kTool, {"--simulate", "--programmer", "arduino", "--port", byId, "info"});
    EXPECT_EQ(linked.nExit, 0) << linked.strErr;
    EXPECT_THAT(linked.strOut, HasSubstr("Signature 1E 91 01: AT90S2313"));
}

TEST(CliProgrammersToolTest, OptionsTheProgrammerCannotTakeAreUsageErrors)
{
    struct Case {
        QStringList arguments;
        const char* pszSays;
    };
    const std::vector<Case> cases = {
        {{"--programmer", "usbasp", "--port", "1"}, "--programmer usbasp takes a USBasp stick: --port usb"},
        {{"--programmer", "avrispmkii", "--port", "/dev/ttyACM0"}, "--programmer avrispmkii takes an AVRISP mkII"},
        {{"--programmer", "stk500v2", "--port", "usb"}, "--programmer stk500v2 takes an STK500 version 2"},
        {{"--programmer", "arduino"}, "--programmer arduino needs --port: an Arduino with the ArduinoISP sketch"},
        {{"--programmer", "usbasp", "--baud", "19200"}, "--programmer usbasp has none"},
        {{"--baud", "19200"}, "--programmer cable has none"},
        {{"--programmer", "arduino", "--port", "/dev/ttyACM0", "--sck-khz", "1"},
         "--sck-khz cannot be given with --programmer arduino: its serial clock is fixed at 125 kHz"},
    };
    const CToolHome home;
    for (const Case& test : cases) {
        const ToolRun run =
            home.Run(kTool, QStringList{"--simulate=ATtiny2313"} + test.arguments + QStringList{"info"});
        EXPECT_EQ(run.nExit, 2) << test.pszSays << "\n" << run.strErr;
        EXPECT_THAT(run.strErr, HasSubstr(test.pszSays));
        EXPECT_THAT(run.strErr, testing::Not(HasSubstr("Lpt")));
        EXPECT_EQ(run.strOut, "");
    }
}

// The ISP sketch clocks every chip at 125 kHz: a 128 kHz chip wants at most
// 28.8 kHz, so a fuse value that sets it is refused on the sketch, naming
// the programmers that reach it, and written by those; forced, the chip is
// then out of the sketch's reach, which says so instead of offering a
// slower --sck-khz it does not have.
TEST(CliProgrammersToolTest, AFuseClockTheProgrammerCannotFollowIsRefused)
{
    const CToolHome home;
    const QStringList part = {"--simulate=ATtiny2313"};
    const QStringList arduino = part + QStringList{"--programmer", "arduino", "--port", "/dev/ttyACM0"};

    const ToolRun refused = home.Run(kTool, arduino + QStringList{"write-fuses", "low=0xE6"});
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_THAT(refused.strErr,
                HasSubstr("the ATtiny2313 would run at 128 kHz, which wants a serial clock of 28.8 kHz at most, and "
                          "the arduino programmer clocks it at 125 kHz: only cable, usbasp, usbtiny, avrispmkii, "
                          "stk500v2 can reach it then\n--force writes them anyway"));
    const ToolRun reference = home.Run(
        kTool, part + QStringList{"-c", "stk500v1", "-P", "/dev/ttyACM0", "-p", "t2313", "-U", "lfuse:w:0xE6:m"});
    EXPECT_EQ(reference.nExit, 1);
    EXPECT_THAT(reference.strErr, HasSubstr("refusing to write: low fuse 0xE6: the ATtiny2313 would run at 128 kHz"));
    EXPECT_THAT(reference.strErr, testing::Not(HasSubstr("partly written")));
    const ToolRun fuses = home.Run(kTool, part + QStringList{"fuses"});
    EXPECT_THAT(fuses.strOut, HasSubstr("Low fuse: 0x64")) << "nothing was written";

    // CKDIV8 too: 16 kHz wants 3.6 kHz, below the USBtinyISP's 4 kHz.
    const ToolRun usbtiny = home.Run(kTool, part + QStringList{"--programmer", "usbtiny", "write-fuses", "low=0x66"});
    EXPECT_EQ(usbtiny.nExit, 2);
    EXPECT_THAT(usbtiny.strErr, HasSubstr("the usbtiny programmer goes no slower than 4 kHz: only cable, usbasp, "
                                          "avrispmkii, stk500v2 can reach it then"));

    const ToolRun forced = home.Run(kTool, arduino + QStringList{"--force", "write-fuses", "low=0xE6"});
    ASSERT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strErr, HasSubstr("warning: writing as --force asks, although the ATtiny2313 would run at"));
    const ToolRun cable = home.Run(kTool, part + QStringList{"--sck-khz", "1", "info"});
    EXPECT_EQ(cable.nExit, 0) << "the cable goes slow enough: " << cable.strErr;
}

}  // namespace
