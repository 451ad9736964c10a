// quorix-cli on simulated chips whose contents are protected, as a user
// runs it: a locked chip is told as locked, with its lock bits and the
// erase it needs, by every command it would refuse or answer falsely, and
// `info` tells it even where the part cannot read its lock bits back; an
// erase with EESAVE programmed says the EEPROM kept its data.
#include "ToolHome.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

// Four bytes at address 0, for flash and for the EEPROM.
const std::string kImage = ":04000000DEADBEEFC4\n:00000001FF\n";

struct LockedCase {
    const char* pszPart;
    const char* pszMode;
    // The lock bits the message names, and the commands the mode refuses.
    const char* pszBits;
    std::vector<QStringList> refused;
};

void PrintTo(const LockedCase& c, std::ostream* pStream) { *pStream << c.pszPart << " lock " << c.pszMode; }

class LockedChipTest : public testing::TestWithParam<LockedCase> {};

TEST_P(LockedChipTest, EveryCommandItRefusesSaysLockedAndEraseFirst)
{
    const LockedCase c = GetParam();
    const CToolHome home;
    const QString strSimulate = QStringLiteral("--simulate=%1").arg(c.pszPart);
    const QString strImage = home.Write("image.hex", kImage);
    ASSERT_EQ(home.Run(kTool, {strSimulate, "program", strImage}).nExit, 0);
    ASSERT_EQ(home.Run(kTool, {strSimulate, "lock", c.pszMode}).nExit, 0);
    for (QStringList command : c.refused) {
        SCOPED_TRACE(command.join(' ').toStdString());
        command.replaceInStrings("IMAGE", strImage);
        const ToolRun run = home.Run(kTool, QStringList{strSimulate} + command);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr(command[0].toStdString() + ": the " + c.pszPart + " is locked (" + c.pszBits +
                                          " programmed)"));
        EXPECT_THAT(run.strErr, HasSubstr("Erase it first"));
    }
    // The erase it asks for clears the lock.
    ASSERT_EQ(home.Run(kTool, {strSimulate, "erase"}).nExit, 0);
    const ToolRun program = home.Run(kTool, {strSimulate, "program", strImage});
    EXPECT_EQ(program.nExit, 0) << program.strErr;
}

const std::vector<QStringList> kEveryChange = {
    {"verify", "IMAGE"}, {"blank"}, {"program", "IMAGE"}, {"eeprom-write", "IMAGE"}, {"write-fuses", "low=0x62"}};
const std::vector<QStringList> kWrites = {{"program", "IMAGE"}, {"eeprom-write", "IMAGE"}, {"write-fuses", "low=0x62"}};

INSTANTIATE_TEST_SUITE_P(
    Parts, LockedChipTest,
    testing::Values(LockedCase{"ATtiny2313", "2", "LB1, LB2", kEveryChange},
                    LockedCase{"ATmega328P", "1", "LB1", kWrites},
                    LockedCase{"ATmega8A", "2", "LB1, LB2", kEveryChange},
                    // No fuses, and no lock read: its signature answer tells.
                    LockedCase{"AT90S2313",
                               "2",
                               "LB1, LB2",
                               {{"verify", "IMAGE"}, {"blank"}, {"program", "IMAGE"}, {"eeprom-write", "IMAGE"}}}),
    [](const auto& info) { return std::string(info.param.pszPart); });

TEST(LockedChipInfoTest, InfoOfALockedAt90s2313SaysItIsLocked)
{
    const CToolHome home;
    const ToolRun before = home.Run(kTool, {"--simulate=AT90S2313", "info"});
    EXPECT_THAT(before.strOut, Not(HasSubstr("locked")));
    ASSERT_EQ(home.Run(kTool, {"--simulate=AT90S2313", "lock", "2"}).nExit, 0);
    const ToolRun run = home.Run(kTool, {"--simulate=AT90S2313", "info"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("Signature 00 01 02: AT90S2313"));
    EXPECT_THAT(run.strOut, HasSubstr("the AT90S2313 is locked (LB1, LB2 programmed)"));
}

struct EesaveCase {
    const char* pszPart;
    const char* pszEesave;  // the fuse value that programs EESAVE, nothing else changed
    const char* pszBit;
};

void PrintTo(const EesaveCase& c, std::ostream* pStream) { *pStream << c.pszPart; }

class EesaveEraseTest : public testing::TestWithParam<EesaveCase> {};

TEST_P(EesaveEraseTest, EraseSaysTheEepromKeptItsDataAndKeepsIt)
{
    const EesaveCase c = GetParam();
    const CToolHome home;
    const QString strSimulate = QStringLiteral("--simulate=%1").arg(c.pszPart);
    const QString strImage = home.Write("eeprom.hex", kImage);
    const QString strBackup = home.Path("backup.hex");
    const auto eepromKept = [&] {
        EXPECT_EQ(home.Run(kTool, {strSimulate, "eeprom-read", strBackup}).nExit, 0);
        QFile file(strBackup);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("DEADBEEF");
    };

    ASSERT_EQ(home.Run(kTool, {strSimulate, "eeprom-write", strImage}).nExit, 0);
    const ToolRun plain = home.Run(kTool, {strSimulate, "erase"});
    EXPECT_EQ(plain.strOut, "Chip erased (flash and EEPROM).\n");
    EXPECT_FALSE(eepromKept());

    ASSERT_EQ(home.Run(kTool, {strSimulate, "write-fuses", c.pszEesave}).nExit, 0);
    ASSERT_EQ(home.Run(kTool, {strSimulate, "eeprom-write", strImage}).nExit, 0);
    const ToolRun kept = home.Run(kTool, {strSimulate, "erase"});
    EXPECT_EQ(kept.nExit, 0) << kept.strErr;
    EXPECT_EQ(kept.strOut,
              std::string("Flash erased; the EEPROM kept its data because EESAVE (") + c.pszBit + ") is programmed.\n");
    EXPECT_TRUE(eepromKept());
}

INSTANTIATE_TEST_SUITE_P(Parts, EesaveEraseTest,
                         testing::Values(EesaveCase{"ATtiny2313", "high=0x9F", "high fuse bit 6"},
                                         EesaveCase{"ATmega328P", "high=0xD1", "high fuse bit 3"},
                                         EesaveCase{"ATtiny13A", "low=0x2A", "low fuse bit 6"}),
                         [](const auto& info) { return std::string(info.param.pszPart); });

}  // namespace
