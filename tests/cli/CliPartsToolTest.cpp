// quorix-cli on the simulated parts, as a user runs it: the fuse guard
// refuses each setting that would cut the chip off, naming what the board
// would need, and --force goes past it but never past a reserved value; a
// chip cut off is told what reaches it; a read-protected chip's read fails
// instead of writing what the protection returns, whether the part's lock
// bits can be read or not; flash programmed over old data fails its verify
// the same way on every part.
#include "Parts.h"
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

struct FuseCase {
    const char* pszName;
    const char* pszPart;
    QStringList values;
    const char* pszFinding;
    // The fuse line `fuses` shows while the value is not written.
    const char* pszUnchanged;
};

void PrintTo(const FuseCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class WriteFusesTest : public testing::TestWithParam<FuseCase> {};

TEST_P(WriteFusesTest, DangerousValueIsRefusedNamingWhatItNeedsUnlessForced)
{
    const FuseCase c = GetParam();
    const CToolHome home;
    const QString strSimulate = QStringLiteral("--simulate=%1").arg(c.pszPart);
    const QStringList command = QStringList{strSimulate, "write-fuses"} + c.values;
    const ToolRun refused = home.Run(kTool, command);
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_THAT(refused.strErr, HasSubstr("nothing was written"));
    EXPECT_THAT(refused.strErr, HasSubstr(c.pszFinding));
    EXPECT_THAT(home.Run(kTool, {strSimulate, "fuses"}).strOut, HasSubstr(c.pszUnchanged));

    const ToolRun forced = home.Run(kTool, QStringList{"--force"} + command);
    EXPECT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strOut, HasSubstr("Fuses written and read back"));
    // --force is never silent about what it lets through.
    EXPECT_THAT(forced.strErr, HasSubstr("quorix-cli: warning: writing as --force asks, although " +
                                         (c.values.front().section('=', 0, 0) + "=").toStdString()));
    EXPECT_THAT(forced.strErr, HasSubstr(c.pszFinding));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WriteFusesTest,
    testing::Values(
        FuseCase{"ExternalClock",
                 "ATtiny2313",
                 {"low=0x60"},
                 "CKSEL3..0 (low fuse) to 0000, the external clock: the chip then runs only on a clock signal fed "
                 "into its clock input (XTAL1/CLKI, or PB3 where it has no crystal pins); a crystal or resonator "
                 "does not run it",
                 "Low fuse: 0x64"},
        FuseCase{"Crystal",
                 "ATtiny2313",
                 {"low=0x6F"},
                 "to 1111, the crystal oscillator: the chip then runs only with a crystal or ceramic resonator on "
                 "XTAL1-XTAL2",
                 "Low fuse: 0x64"},
        FuseCase{"LowFrequencyCrystal",
                 "ATmega328P",
                 {"low=0x64"},
                 "to 0100, the low-frequency crystal oscillator",
                 "Low fuse: 0x62"},
        FuseCase{"ExternalRc", "ATmega8A", {"low=0xE5"}, "to 0101, the external RC oscillator", "Low fuse: 0xE1"},
        FuseCase{"TwoBitClockField",
                 "ATtiny13A",
                 {"low=0x68"},
                 "CKSEL1..0 (low fuse) to 00, the external clock",
                 "Low fuse: 0x6A"},
        FuseCase{"ResetDisabled", "ATtiny2313", {"high=0xDE"}, "RSTDISBL (high fuse bit 0)", "High fuse: 0xDF"},
        FuseCase{"DebugWire", "ATtiny2313", {"high=0x5F"}, "DWEN (high fuse bit 7)", "High fuse: 0xDF"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// A reserved clock select runs no chip on any board: no flag writes it.
TEST(WriteFusesReservedTest, ReservedClockSelectIsRefusedEvenWhenForced)
{
    for (const auto& [pszPart, pszValue, pszField, pszUnchanged] :
         {std::tuple{"ATtiny2313", "low=0x61", "to 0001, which the ATtiny2313's data sheet reserves", "Low fuse: 0x64"},
          std::tuple{"ATmega328P", "low=0x61", "to 0001, which the ATmega328P's data sheet reserves", "Low fuse: 0x62"},
          std::tuple{"ATtiny24A", "low=0x67", "to 0111, which the ATtiny24A's data sheet reserves",
                     "Low fuse: 0x62"}}) {
        SCOPED_TRACE(pszPart);
        const CToolHome home;
        const QString strSimulate = QStringLiteral("--simulate=%1").arg(pszPart);
        const ToolRun run = home.Run(kTool, {"--force", strSimulate, "write-fuses", pszValue});
        EXPECT_EQ(run.nExit, 2);
        EXPECT_THAT(run.strErr, HasSubstr(pszField));
        EXPECT_THAT(run.strErr, HasSubstr("--force does not write these: no chip takes them"));
        EXPECT_THAT(home.Run(kTool, {strSimulate, "fuses"}).strOut, HasSubstr(pszUnchanged));
    }
}

// After a forced fuse write the chip no longer answers: the message names
// what the fuses did and what reaches the chip, never a --bit that does
// not change this tool's clock.
TEST(FuseCutOffTest, ChipCutOffByItsFusesIsToldWhatReachesIt)
{
    const CToolHome home;
    ASSERT_EQ(home.Run(kTool, {"--force", "--simulate=ATtiny2313", "write-fuses", "high=0xDE"}).nExit, 0);
    const ToolRun run = home.Run(kTool, {"--simulate=ATtiny2313", "info"});
    EXPECT_EQ(run.nExit, 4);
    EXPECT_THAT(run.strErr, HasSubstr("device not responding"));
    EXPECT_THAT(run.strErr, Not(HasSubstr("--bit")));
    for (const char* pszText : {"RSTDISBL", "DWEN", "high-voltage programming", "clock setting the board lacks",
                                "external clock signal on XTAL1", "--sck-khz"})
        EXPECT_THAT(run.strErr, HasSubstr(pszText));
}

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

TEST(PartsListTest, EveryRowIsListedWithItsSignature)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"parts"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    for (const PartInfo& part : Parts()) {
        char szSignature[16];
        std::snprintf(szSignature, sizeof szSignature, "%02X %02X %02X", part.signature[0], part.signature[1],
                      part.signature[2]);
        const std::string strLine = std::string(part.pszName) + " ";
        const std::size_t nAt = run.strOut.find("\n" + strLine);
        ASSERT_NE(nAt, std::string::npos) << part.pszName;
        const std::string strRow = run.strOut.substr(nAt + 1, run.strOut.find('\n', nAt + 1) - nAt - 1);
        EXPECT_THAT(strRow, HasSubstr(szSignature)) << strRow;
    }
}

// RCEN unprogrammed leaves the AT90S2343 wanting a clock on PB3: refused
// unless forced, and then it acts only once the supply was cycled, which
// the next run of the tool (a new simulated power-up) does.
TEST(At90sFuseToolTest, Rcen2343IsRefusedWithoutForceAndActsAfterAPowerCycle)
{
    const CToolHome home;
    const QStringList command = {"--simulate=AT90S2343", "write-fuses", "low=0xDF"};
    const ToolRun refused = home.Run(kTool, command);
    EXPECT_EQ(refused.nExit, 2);
    EXPECT_THAT(refused.strErr, HasSubstr("RCEN"));
    EXPECT_THAT(refused.strErr, HasSubstr("nothing was written"));
    EXPECT_THAT(home.Run(kTool, {"--simulate=AT90S2343", "fuses"}).strOut, HasSubstr("Low fuse: 0xDE"));

    const ToolRun forced = home.Run(kTool, QStringList{"--force"} + command);
    EXPECT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strOut, HasSubstr("switched off and on"));
    const ToolRun after = home.Run(kTool, {"--simulate=AT90S2343", "fuses"});
    EXPECT_EQ(after.nExit, 4);
    EXPECT_THAT(after.strErr, HasSubstr("not responding"));
}

// The AT90S parts' serial fuse write does not carry SPIEN: a value that
// asks it unprogrammed is refused, forced or not, with the chip unchanged;
// a value that keeps it is written, and what the chip then holds is what
// the tool says.
TEST(At90sFuseToolTest, SpienUnprogrammedIsRefusedAndTheResultQuotesTheChip)
{
    struct Case {
        const char* pszPart;
        const char* pszAsked;
        const char* pszFactory;
        const char* pszKept;
        const char* pszHeld;
    };
    for (const Case& c : {Case{"AT90S2323", "low=0xFE", "Low fuse: 0xDF", "low=0xDE", "low=0xDE"},
                          Case{"AT90S2343", "low=0xFE", "Low fuse: 0xDE", "low=0xDE", "low=0xDE"},
                          Case{"AT90S4433", "low=0xFA", "Low fuse: 0xDA", "low=0xDB", "low=0xDB"}}) {
        SCOPED_TRACE(c.pszPart);
        const CToolHome home;
        const QString strSimulate = QStringLiteral("--simulate=%1").arg(c.pszPart);
        for (const QStringList& force : {QStringList{}, QStringList{"--force"}}) {
            const ToolRun refused = home.Run(kTool, force + QStringList{strSimulate, "write-fuses", c.pszAsked});
            EXPECT_EQ(refused.nExit, 2);
            EXPECT_THAT(refused.strErr, HasSubstr("which serial programming cannot change"));
            EXPECT_THAT(refused.strOut, Not(HasSubstr("written and read back")));
            EXPECT_THAT(home.Run(kTool, {strSimulate, "fuses"}).strOut, HasSubstr(c.pszFactory));
        }
        const ToolRun written = home.Run(kTool, {strSimulate, "write-fuses", c.pszKept});
        EXPECT_EQ(written.nExit, 0) << written.strErr;
        EXPECT_THAT(written.strOut, HasSubstr(std::string("Fuses written and read back: ") + c.pszHeld));
    }
}

// Lock 1 programs LB1 alone; the boot lock bits stay as they were, and
// info names what is programmed.
TEST(LockInfoToolTest, InfoNamesTheProgrammedLockBitsAndLock1LeavesTheBootLockBits)
{
    const CToolHome home;
    ASSERT_EQ(home.Run(kTool, {"--simulate=ATmega16A", "lock", "1"}).nExit, 0);
    const ToolRun info = home.Run(kTool, {"--simulate=ATmega16A", "info"});
    EXPECT_EQ(info.nExit, 0) << info.strErr;
    EXPECT_THAT(info.strOut, HasSubstr("Lock bits: 0xFE (programmed: LB1: no further programming)"));
    const ToolRun info2323 = home.Run(kTool, {"--simulate=AT90S2323", "info"});
    EXPECT_THAT(info2323.strOut, HasSubstr("Lock bits: 0xDF (programmed: none)"));
}

// A fuse byte's bits the part does not have read back as the chip has
// them, whatever was written: only the bits it has are compared.
TEST(WriteFusesUsageTest, BitsThePartHasNotAreNotCompared)
{
    const struct {
        const char* pszPart;
        QStringList values;
        const char* pszReadBack;
    } cases[] = {
        {"ATmega328P", {"low=0xE2", "high=0xD9", "ext=0x05"}, "Extended fuse: 0xFD (programmed: BODLEVEL1;"},
        {"ATtiny13A", {"high=0x1F"}, "High fuse: 0xFF (programmed: none;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszPart);
        const CToolHome home;
        const QString strSimulate = QStringLiteral("--simulate=%1").arg(c.pszPart);
        const ToolRun run = home.Run(kTool, QStringList{strSimulate, "write-fuses"} + c.values);
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_THAT(run.strOut, HasSubstr("Fuses written and read back"));
        EXPECT_THAT(home.Run(kTool, {strSimulate, "fuses"}).strOut, HasSubstr(c.pszReadBack));
    }
}

// A value is hex as 0xNN or decimal: a leading 0 is not octal and a sign
// is not part of a byte.
TEST(WriteFusesUsageTest, FuseValuesAreReadStrictly)
{
    const CToolHome home;
    for (const char* pszValue : {"0142", "-0", "+106", "0x", "0x1FF", "256", "1e2", "0x-1", " 98"}) {
        SCOPED_TRACE(pszValue);
        const QString strArgument = QStringLiteral("low=%1").arg(pszValue);
        const ToolRun run = home.Run(kTool, {"--simulate=ATtiny2313", "write-fuses", strArgument});
        EXPECT_EQ(run.nExit, 2);
        EXPECT_THAT(run.strErr, HasSubstr("'" + strArgument.toStdString() + "': a fuse value is one byte"));
    }
    EXPECT_THAT(home.Run(kTool, {"--simulate=ATtiny2313", "fuses"}).strOut, HasSubstr("Low fuse: 0x64"));
    const ToolRun decimal = home.Run(kTool, {"--simulate=ATtiny2313", "write-fuses", "low=228"});
    EXPECT_EQ(decimal.nExit, 0) << decimal.strErr;
    EXPECT_THAT(home.Run(kTool, {"--simulate=ATtiny2313", "fuses"}).strOut, HasSubstr("Low fuse: 0xE4"));
}

// --part takes the chip for a part: a chip whose signature is another
// part's is read by nothing but --force, as it is changed by nothing else.
TEST(PartMismatchTest, ReadingCommandsStopOnAnotherPartsSignatureUnlessForced)
{
    const CToolHome home;
    const QString strFile = home.Path("backup.hex");
    const QString strOne = home.Write("one.hex", ":0100000011EE\n:00000001FF\n");
    const QStringList commands[] = {{"info"},           {"fuses"},         {"blank"},
                                    {"verify", strOne}, {"read", strFile}, {"eeprom-read", strFile}};
    const QStringList mismatch = {"--simulate=ATmega328P", "--part", "ATtiny2313"};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.front().toStdString());
        const ToolRun run = home.Run(kTool, mismatch + command);
        EXPECT_EQ(run.nExit, 4);
        EXPECT_THAT(run.strErr, HasSubstr("signature 1E 95 0F is not the ATtiny2313's 1E 91 0A; nothing was read; "
                                          "--force goes ahead anyway"));
        EXPECT_EQ(run.strOut, "");
        EXPECT_FALSE(QFile::exists(strFile));
    }
    const ToolRun forced = home.Run(kTool, QStringList{"--force"} + mismatch + QStringList{"read", strFile});
    EXPECT_EQ(forced.nExit, 0) << forced.strErr;
    EXPECT_THAT(forced.strErr, HasSubstr("warning: signature 1E 95 0F is not the ATtiny2313's 1E 91 0A"));
    EXPECT_TRUE(QFile::exists(strFile));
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

INSTANTIATE_TEST_SUITE_P(Parts, ProtectedReadTest,
                         testing::Values("AT90S2313", "ATtiny2313", "ATtiny13A", "AT90S2323", "AT90S4433",
                                         "ATmega16A"));

// Flash written over data never erased holds less than was written: on
// every part, whether it is polled by RDY/BSY, by the page or by the byte,
// that is a verify error at the first byte, not a chip that stays busy.
class UnerasedProgramTest : public testing::TestWithParam<const char*> {};

TEST_P(UnerasedProgramTest, ProgramOverOldDataIsAVerifyError)
{
    const QString strSimulate = QStringLiteral("--simulate=%1").arg(GetParam());
    const CToolHome home;
    const QString strOld = home.Write("old.hex", ":040000001122334452\n:00000001FF\n");
    const QString strNew = home.Write("new.hex", ":04000000EEDDCCBBAA\n:00000001FF\n");
    ASSERT_EQ(home.Run(kTool, {strSimulate, "program", strOld}).nExit, 0);
    const ToolRun run = home.Run(kTool, {strSimulate, "program", strNew});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_THAT(run.strErr, HasSubstr("error at 0x0000: read 0x00, expected 0xEE"));
    EXPECT_THAT(run.strErr, Not(HasSubstr("busy")));
}

INSTANTIATE_TEST_SUITE_P(Parts, UnerasedProgramTest, testing::Values("ATmega8A", "ATtiny2313", "AT90S2313"));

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
