// quorix-cli on the simulated parts, as a user runs it: the fuse guard
// refuses each setting that would cut the chip off and --force goes past
// it, and a read-protected chip's read fails instead of writing what the
// protection returns, whether the part's lock bits can be read or not.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

struct FuseCase {
    const char* pszName;
    QStringList values;
    const char* pszFinding;
};

void PrintTo(const FuseCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class WriteFusesTest : public testing::TestWithParam<FuseCase> {};

TEST_P(WriteFusesTest, DangerousValueIsRefusedNamingItsBitUnlessForced)
{
    const FuseCase c = GetParam();
    const CToolHome home;
    const QStringList command = QStringList{"--simulate=ATtiny2313", "write-fuses"} + c.values;
    const ToolRun refused = home.Run(kTool, command);
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_THAT(refused.strErr, HasSubstr("nothing was written"));
    EXPECT_THAT(refused.strErr, HasSubstr(c.pszFinding));
    const ToolRun before = home.Run(kTool, {"--simulate=ATtiny2313", "fuses"});
    EXPECT_THAT(before.strOut, HasSubstr("Low fuse: 0x64"));
    EXPECT_THAT(before.strOut, HasSubstr("High fuse: 0xDF"));

    const ToolRun forced = home.Run(kTool, QStringList{"--force"} + command);
    EXPECT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strOut, HasSubstr("Fuses written and read back"));
}

INSTANTIATE_TEST_SUITE_P(Settings, WriteFusesTest,
                         testing::Values(FuseCase{"ExternalClock", {"low=0x60"}, "crystal or an external clock"},
                                         FuseCase{"Crystal", {"low=0x6F"}, "crystal or an external clock"},
                                         FuseCase{"ResetDisabled", {"high=0xDE"}, "RSTDISBL (high fuse bit 0)"},
                                         FuseCase{"DebugWire", {"high=0x5F"}, "DWEN (high fuse bit 7)"}),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(WriteFusesUsageTest, AFuseByteThePartHasNotIsAUsageError)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate=ATtiny13A", "write-fuses", "ext=0xFF"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_THAT(run.strErr, HasSubstr("the ATtiny13A has no extended fuse"));
    const ToolRun safe = home.Run(kTool, {"--simulate=ATtiny2313", "write-fuses", "low=0xE4"});
    EXPECT_EQ(safe.nExit, 0) << safe.strErr;
    EXPECT_THAT(home.Run(kTool, {"--simulate=ATtiny2313", "fuses"}).strOut, HasSubstr("Low fuse: 0xE4"));
}

class ProtectedReadTest : public testing::TestWithParam<const char*> {};

TEST_P(ProtectedReadTest, ReadOfAReadProtectedChipFailsAndWritesNoFile)
{
    const QString strSimulate = QStringLiteral("--simulate=%1").arg(GetParam());
    const CToolHome home;
    ASSERT_EQ(home.Run(kTool, {strSimulate, "lock", "2"}).nExit, 0);
    for (const char* pszCommand : {"read", "eeprom-read"}) {
        SCOPED_TRACE(pszCommand);
        const QString strFile = home.Path("backup.hex");
        const ToolRun run = home.Run(kTool, {strSimulate, pszCommand, strFile});
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr("is read-protected"));
        EXPECT_FALSE(QFile::exists(strFile));
    }
    // An erase clears the protection.
    ASSERT_EQ(home.Run(kTool, {strSimulate, "erase"}).nExit, 0);
    EXPECT_EQ(home.Run(kTool, {strSimulate, "read", home.Path("after.hex")}).nExit, 0);
}

INSTANTIATE_TEST_SUITE_P(Parts, ProtectedReadTest, testing::Values("AT90S2313", "ATtiny2313", "ATtiny13A"));

struct ClockCase {
    const char* pszName;
    QStringList setUp;  // a run before, on the same chip; empty: none
    QStringList command;
    const char* pszClock;
    const char* pszSerialClock;
};

void PrintTo(const ClockCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class InfoClockTest : public testing::TestWithParam<ClockCase> {};

// info names the chip's clock and where it comes from, and the serial
// clock the session chose for it.
TEST_P(InfoClockTest, InfoSaysTheClockFoundAndTheSerialClockChosen)
{
    const ClockCase c = GetParam();
    const CToolHome home;
    if (!c.setUp.isEmpty()) {
        const ToolRun setUp = home.Run(kTool, c.setUp);
        ASSERT_EQ(setUp.nExit, 0) << setUp.strErr;
    }
    const ToolRun run = home.Run(kTool, c.command);
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr(std::string("Clock: ") + c.pszClock + "\n"));
    EXPECT_THAT(run.strOut, HasSubstr(std::string("Serial clock: ") + c.pszSerialClock + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, InfoClockTest,
    testing::Values(ClockCase{"Factory", {}, {"--simulate=ATtiny2313", "info"}, "1 MHz (by its fuses)", "224.9 kHz"},
                    ClockCase{"Ckdiv8Unprogrammed",
                              {"--simulate=ATtiny2313", "write-fuses", "low=0xE4"},
                              {"--simulate=ATtiny2313", "info"},
                              "8 MHz (by its fuses)",
                              "1.799 MHz"},
                    ClockCase{"NoClockFuses",
                              {},
                              {"--simulate", "info"},
                              "not known (a crystal or an external clock; --chip-clock HZ names it)",
                              "125 kHz"},
                    ClockCase{"GivenClock",
                              {},
                              {"--simulate", "--chip-clock", "4000000", "info"},
                              "4 MHz (as --chip-clock gives it)",
                              "899.3 kHz"},
                    ClockCase{"ForcedRate",
                              {},
                              {"--simulate=ATtiny2313", "--sck-khz", "50", "info"},
                              "not read, --sck-khz sets the serial clock",
                              "50 kHz"}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST(ChipClockUsageTest, AClockThatIsNoNumberIsAUsageError)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "--chip-clock", "16MHz", "info"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_THAT(run.strErr, HasSubstr("--chip-clock takes the chip's clock as a whole number of Hz"));
}

}  // namespace
