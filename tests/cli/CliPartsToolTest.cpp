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
    // --force is never silent about what it lets through.
    EXPECT_THAT(forced.strErr, HasSubstr("quorix-cli: warning: writing as --force asks, although " +
                                         (c.values.front().section('=', 0, 0) + "=").toStdString()));
    EXPECT_THAT(forced.strErr, HasSubstr(c.pszFinding));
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

INSTANTIATE_TEST_SUITE_P(Parts, ProtectedReadTest, testing::Values("AT90S2313", "ATtiny2313", "ATtiny13A"));

}  // namespace
