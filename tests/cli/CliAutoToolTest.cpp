// quorix-cli auto as a user runs it: erase, blank check, program and verify
// with one read of the image's pages. A good chip gives the same phases and
// result line as ever; a chip whose erase leaves a byte is told where, as
// not erased in a page the program writes and as not blank in one it skips
// (exit 1, never verified); a chip that stops answering is told so.
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);
const QStringList kTiny = {"--simulate=ATtiny2313"};

// One Intel HEX data record of these bytes at nAddress.
std::string Record(unsigned nAddress, const std::vector<unsigned>& bytes)
{
    char szLine[80];
    unsigned nSum = static_cast<unsigned>(bytes.size()) + (nAddress >> 8) + (nAddress & 0xFF);
    std::string strLine;
    std::snprintf(szLine, sizeof szLine, ":%02X%04X00", static_cast<unsigned>(bytes.size()), nAddress);
    strLine = szLine;
    for (unsigned nByte : bytes) {
        std::snprintf(szLine, sizeof szLine, "%02X", nByte);
        strLine += szLine;
        nSum += nByte;
    }
    std::snprintf(szLine, sizeof szLine, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
    return strLine + szLine;
}

constexpr const char* kEnd = ":00000001FF\n";

// Data in the ATtiny2313's first page and third, its second named but
// erased throughout.
std::string ImageText()
{
    return Record(0x0000, {0x11, 0xA5}) + Record(0x0020, std::vector<unsigned>(16, 0xFF)) +
           Record(0x0030, std::vector<unsigned>(16, 0xFF)) + Record(0x0040, {0x22, 0x33}) + kEnd;
}

TEST(CliAutoToolTest, AGoodChipGivesTheSamePhasesAndResult)
{
    const CToolHome home;
    const QString strImage = home.Write("image.hex", ImageText());
    const ToolRun run = home.Run(kTool, kTiny + QStringList{"auto", strImage});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr("Erase...\nBlank Check...\nProgram Flash...\nVerfy Flash...\n"));
    EXPECT_THAT(run.strOut, HasSubstr("Erased, blank checked, programmed and verified 36 bytes"));
    EXPECT_EQ(home.Run(kTool, kTiny + QStringList{"verify", strImage}).nExit, 0);
}

TEST(CliAutoToolTest, AnEraseThatLeavesAByteIsToldWhereNeverVerified)
{
    struct Case {
        unsigned nAddress;
        const char* pszSays;
    };
    for (const Case& c : {Case{0x0001,
                               "not erased at 0x0001: the chip erase did not clear this byte (read 0x00, "
                               "expected 0xA5)"},
                          Case{0x0020, "not blank: flash byte 0x0020 reads 0x00"}}) {
        SCOPED_TRACE(c.pszSays);
        const CToolHome home;
        const QString strOld = home.Write("old.hex", Record(c.nAddress, {0x00}) + kEnd);
        ASSERT_EQ(home.Run(kTool, kTiny + QStringList{"program", strOld}).nExit, 0);
        const QString strImage = home.Write("image.hex", ImageText());
        const ToolRun run =
            home.Run(kTool, kTiny + QStringList{"--simulate-fault", QStringLiteral("erase-leaves:%1").arg(c.nAddress),
                                                "auto", strImage});
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr(c.pszSays));
        EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr("verified")));
        EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr("Ok")));
    }
}

TEST(CliAutoToolTest, AChipThatStopsAnsweringIsToldSo)
{
    const CToolHome home;
    const QString strImage = home.Write("image.hex", ImageText());
    const ToolRun run = home.Run(kTool, kTiny + QStringList{"--simulate-fault", "miso-floats:40", "auto", strImage});
    EXPECT_EQ(run.nExit, 4);
    EXPECT_THAT(run.strErr, HasSubstr("the chip stopped answering"));
    EXPECT_THAT(run.strOut + run.strErr, Not(HasSubstr("verified")));
}

}  // namespace
