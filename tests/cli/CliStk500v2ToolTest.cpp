// quorix-cli with the STK500 version 2 programmers of the simulated PC, as
// a user runs it, each case in a scratch home: the AVRISP mkII on USB and
// the serial programmer on /dev/ttyACM1, each with a chip of its own. A
// program written and read back, a dangerous fuse refused, and every way
// such a programmer lets the user down, each told with what to do
// (QUORIX_SIMULATED_PROGRAMMER_FAULT switches the faults on).
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);
const QString kBlink = QStringLiteral(QUORIX_HEX_FIXTURES "/blink.hex");
const QString kRandom2k = QStringLiteral(QUORIX_HEX_FIXTURES "/random2k-r16-lf.hex");
// These lists open a command line, and the command follows them. The programmer's name has to stay
// the third element, as the parameterised tests take their names from it.
const QStringList kAvrispMk2 = {"--simulate=ATtiny2313", "--programmer", "avrispmkii"};
const QStringList kStk500v2 = {"--simulate=ATtiny2313", "--programmer", "stk500v2"};

// The tool with a fault of the simulated programmers switched on.
ToolRun WithFault(const CToolHome& home, const char* pszFault, const QStringList& arguments)
{
    // Starting the tool through env sets the variable for that one process, so the fault cannot
    // leak into other runs or into the test's own environment.
    return home.Run(QStringLiteral("/usr/bin/env"),
                    QStringList{QStringLiteral("QUORIX_SIMULATED_PROGRAMMER_FAULT=%1").arg(pszFault), kTool} +
                        arguments);
}

// The parameter is the opening of the command line that selects the programmer; each test appends
// its command to it.
class CliStk500v2ToolTest : public testing::TestWithParam<QStringList> {};

TEST_P(CliStk500v2ToolTest, AutoThenReadGivesBackTheProgramOnItsOwnChip)
{
    // Every run below is a process of its own, and the test relies on the chip keeping its
    // contents from one to the next, so they all have to go through this one home.
    const CToolHome home;
    const ToolRun written = home.Run(kTool, GetParam() + QStringList{"auto", kRandom2k});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    // 2048 bytes is the whole flash of an ATtiny2313, so the file leaves no part of it unwritten.
    EXPECT_THAT(written.strOut, HasSubstr("programmed and verified 2048 bytes"));
    const QString strRead = home.Path("read.hex");
    ASSERT_EQ(home.Run(kTool, GetParam() + QStringList{"read", strRead}).nExit, 0);
    ASSERT_EQ(home.Run(kTool, GetParam() + QStringList{"verify", strRead}).nExit, 0);
    // Without --programmer the tool turns to the cable on LPT1. Status 1 is a verify that found a
    // difference: had the programmer written to a chip shared with the cable, this would succeed.
    const ToolRun lpt1 = home.Run(kTool, {"--simulate=ATtiny2313", "verify", kRandom2k});
    EXPECT_EQ(lpt1.nExit, 1) << "LPT1's chip was not this programmer's";
    // One pattern serves both programmers, since the MK in the name is optional.
    const ToolRun info = home.Run(kTool, GetParam() + QStringList{"info"});
    EXPECT_THAT(info.strOut, testing::ContainsRegex("Programmer: AVRISP_(MK)?2, hardware [0-9], firmware [0-9.]+"));
}

TEST_P(CliStk500v2ToolTest, DangerousFuseIsRefusedWithoutForce)
{
    const CToolHome home;
    // 0xDE differs from 0xDF only in bit 0, and a fuse is programmed when its bit is 0, so this
    // value would switch RSTDISBL on. The reset pin would then no longer work as one, and
    // in-system programming depends on it.
    const ToolRun run = home.Run(kTool, GetParam() + QStringList{"write-fuses", "high=0xDE"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_THAT(run.strErr, HasSubstr("RSTDISBL (high fuse bit 0)"));
    // Reads the fuse back in a new run: still 0xDF, so the refusal came before anything was
    // written.
    EXPECT_THAT(home.Run(kTool, GetParam() + QStringList{"fuses"}).strOut, HasSubstr("High fuse: 0xDF"));
    // A harmless value goes through without --force, which shows that the guard looks at the bits
    // being changed and does not block fuse writing as such.
    const ToolRun safe = home.Run(kTool, GetParam() + QStringList{"write-fuses", "low=0xE4"});
    EXPECT_EQ(safe.nExit, 0) << safe.strErr;
    EXPECT_THAT(home.Run(kTool, GetParam() + QStringList{"fuses"}).strOut, HasSubstr("Low fuse: 0xE4"));
}

// The third argument, avrispmkii or stk500v2, becomes the test's name. GoogleTest accepts only
// letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Programmers, CliStk500v2ToolTest, testing::Values(kAvrispMk2, kStk500v2),
                         [](const testing::TestParamInfo<QStringList>& info) { return info.param[2].toStdString(); });

struct FailureCase {
    const char* pszName;
    QStringList arguments;
    // Null runs the tool with no fault, for cases where the arguments alone cause the failure,
    // such as a wrong port or baud rate.
    const char* pszFault;
    int nExit;
    // Each text must appear somewhere in the error output; their order is not checked.
    std::vector<const char*> said;
};

class CliStk500v2FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CliStk500v2FailureTest, EachFailureIsToldWithWhatToDoAndNeverOk)
{
    const FailureCase& failure = GetParam();
    const CToolHome home;
    const ToolRun run = failure.pszFault != nullptr ? WithFault(home, failure.pszFault, failure.arguments)
                                                    : home.Run(kTool, failure.arguments);
    EXPECT_EQ(run.nExit, failure.nExit) << run.strErr;
    for (const char* pszSaid : failure.said)
        EXPECT_THAT(run.strErr, HasSubstr(pszSaid));
    // Both streams are searched, since a failed run must not claim success in either. The
    // comparison is case-sensitive.
    EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr("Ok")));
    EXPECT_THAT(run.strOut, Not(HasSubstr("programmed and verified")));
}

// Status 3 goes with trouble on the way to the programmer or with the programmer itself, 4 with a
// chip that does not respond behind a working one. The unplugging cases write the 2 KB file, so
// that the connection is lost while flash is being programmed, and the message must then warn that
// the chip may be partly programmed. Without target power the two programmers differ: the AVRISP
// mkII reports the voltage it measures, while the serial one only asks the user to check.
INSTANTIATE_TEST_SUITE_P(
    Failures, CliStk500v2FailureTest,
    testing::Values(FailureCase{"NoAvrispMk2There",
                                kAvrispMk2 + QStringList{"--port", "usb:9999", "erase"},
                                nullptr,
                                3,
                                {"no AVRISP mkII at usb:9999; plugged in: usb:001:004 (serial 000200012345)"}},
                    FailureCase{"NoProgrammerOnThePort",
                                kStk500v2 + QStringList{"--port", "/dev/ttyS0", "erase"},
                                nullptr,
                                3,
                                {"nothing answered SIGN_ON on /dev/ttyS0", "check --baud"}},
                    FailureCase{"NoSuchPort",
                                kStk500v2 + QStringList{"--port", "/dev/ttyACM7", "erase"},
                                nullptr,
                                3,
                                {"/dev/ttyACM7 does not exist"}},
                    FailureCase{"NotTheUsersToOpen",
                                kAvrispMk2 + QStringList{"erase"},
                                "denied",
                                3,
                                {"/dev/bus/usb/001/004 is not yours to open", "60-quorix-usbasp.rules", "03eb:2104"}},
                    FailureCase{"MkIIUnpluggedMidWrite",
                                kAvrispMk2 + QStringList{"program", kRandom2k},
                                "unplug:60",
                                3,
                                {"program cut short during Program Flash", "unplugged", "partly programmed"}},
                    FailureCase{"SerialUnpluggedMidWrite",
                                kStk500v2 + QStringList{"program", kRandom2k},
                                "unplug:30",
                                3,
                                {"program cut short during Program Flash", "went away", "partly programmed"}},
                    FailureCase{"NoTargetPower",
                                kAvrispMk2 + QStringList{"auto", kBlink},
                                "no-target-power",
                                4,
                                {"device not responding", "no target power (STATUS_TGT_CONN 10)",
                                 "warning: the AVRISP mkII at usb:001:004 measures the target's supply at 0.0 V"}},
                    FailureCase{"SerialWithoutTargetPower",
                                kStk500v2 + QStringList{"auto", kBlink},
                                "no-target-power",
                                4,
                                {"device not responding on the STK500 v2 programmer on /dev/ttyACM1",
                                 "Check that the target has power"}},
                    FailureCase{"WrongBaud",
                                kStk500v2 + QStringList{"--baud", "57600", "erase"},
                                nullptr,
                                3,
                                {"nothing answered SIGN_ON on /dev/ttyACM1 at 57600 baud", "check --baud"}},
                    FailureCase{"AnotherDeviceAnswers",
                                kStk500v2 + QStringList{"erase"},
                                "foreign",
                                3,
                                {"never form an STK500 version 2 answer to SIGN_ON"}},
                    FailureCase{"ChecksumNeverRight",
                                kStk500v2 + QStringList{"erase"},
                                "checksum",
                                3,
                                {"checksum errors in SIGN_ON on all 3 tries"}},
                    FailureCase{"FirmwareLacksACommand",
                                kAvrispMk2 + QStringList{"auto", kBlink},
                                "lacks:13",
                                3,
                                {"auto cut short during Program Flash", "does not know PROGRAM_FLASH_ISP (status C9)",
                                 "update the programmer's firmware"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.pszName); });

// Needs no chip or port to be named: the command lists what is plugged in and exits with 0.
TEST(CliStk500v2ListTest, ProgrammersListsTheMkIIAndThePorts)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "programmers"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, testing::ContainsRegex(
                                "avrispmkii .*\n +03eb:2104 ATMEL AVRISP mkII at usb:001:004, serial 000200012345\n"));
    // The repeated group lets other serial ports come between the heading and /dev/ttyACM1, so the
    // test does not depend on where in the list that port stands.
    EXPECT_THAT(run.strOut,
                testing::ContainsRegex("stk500v2 .*\n( +/dev/tty[A-Z0-9]+[^\n]*\n)*( +/dev/ttyACM1[^\n]*\n)"));
}

}  // namespace
