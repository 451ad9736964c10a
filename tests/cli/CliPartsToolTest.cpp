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

}  // namespace
