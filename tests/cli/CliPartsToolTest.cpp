// quorix-cli on the simulated parts, as a user runs it: the fuse guard
// refuses each setting that would cut the chip off and --force goes past
// it, and a read-protected chip's read fails instead of writing what the
// protection returns, whether the part's lock bits can be read or not.
#include "Parts.h"
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
