// quorix-cli on a simulated chip that stops answering part way through a
// command (its MISO floats, as when it is unplugged or loses power, or is
// held low), as a user runs it: no read passes for a backup, no file is
// left, no figures are printed, and the run fails saying the chip stopped
// answering; `fuses` never shows what a silent chip reads as.
#include "ToolHome.h"

#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);

struct StoppedCase {
    const char* pszName;
    QStringList options;
    const char* pszCommand;
    const char* pszFault;
};

void PrintTo(const StoppedCase& c, std::ostream* pStream) { *pStream << c.pszName; }

class StoppedReadTest : public testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedReadTest, ReadFailsSayingSoAndLeavesNoFile)
{
    const StoppedCase c = GetParam();
    const CToolHome home;
    const QString strFile = home.Path("backup.hex");
    const ToolRun run = home.Run(kTool, c.options + QStringList{"--simulate-fault", c.pszFault, c.pszCommand, strFile});
    EXPECT_EQ(run.nExit, 4) << run.strOut << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr(std::string(c.pszCommand) + ": the chip stopped answering"));
    EXPECT_THAT(run.strErr, HasSubstr("nothing was written to " + strFile.toStdString()));
    EXPECT_THAT(run.strErr, HasSubstr("MISO"));
    EXPECT_THAT(run.strOut, Not(HasSubstr("Read ")));
    EXPECT_FALSE(QFile::exists(strFile));
}

// Reads by instruction on the cable (the echo catches them), and block
// reads of a USBasp and an Arduino (the signature read at the end does).
INSTANTIATE_TEST_SUITE_P(
    Faults, StoppedReadTest,
    testing::Values(
        StoppedCase{"Atmega328pEepromFloats", {"--simulate=ATmega328P"}, "eeprom-read", "miso-floats:200"},
        StoppedCase{"Atmega328pEepromLow", {"--simulate=ATmega328P"}, "eeprom-read", "miso-low:200"},
        StoppedCase{"Attiny13aFlashFloats", {"--simulate=ATtiny13A"}, "read", "miso-floats:300"},
        StoppedCase{"At90s2313FlashLow", {"--simulate"}, "read", "miso-low:300"},
        StoppedCase{"UsbaspFlashFloats", {"--simulate=ATtiny13A", "--programmer", "usbasp"}, "read", "miso-floats:60"},
        StoppedCase{"ArduinoFlashLow",
                    {"--simulate=ATtiny13A", "--programmer", "arduino", "--port", "/dev/ttyACM0"},
                    "read",
                    "miso-low:60"}),
    [](const auto& info) { return std::string(info.param.pszName); });

// Wherever the chip stops, `fuses` shows its true values or nothing: never
// the 0xFF of a floating MISO (SPIEN unprogrammed, which no chip that
// answers shows) nor the zeros of one held low.
TEST(StoppedFusesTest, FusesAreTheChipsOrNoneWhereverItStops)
{
    const CToolHome home;
    const ToolRun healthy = home.Run(kTool, {"--simulate=ATmega328P", "fuses"});
    ASSERT_EQ(healthy.nExit, 0) << healthy.strErr;
    int nStopped = 0;
    for (const char* pszKind : {"miso-floats", "miso-low"}) {
        for (int nFrames = 1; nFrames <= 16; ++nFrames) {
            const QString strFault = QStringLiteral("%1:%2").arg(pszKind).arg(nFrames);
            SCOPED_TRACE(strFault.toStdString());
            const ToolRun run = home.Run(kTool, {"--simulate=ATmega328P", "--simulate-fault", strFault, "fuses"});
            if (run.nExit == 0) {
                EXPECT_EQ(run.strOut, healthy.strOut);
                continue;
            }
            EXPECT_EQ(run.nExit, 4) << run.strErr;
            EXPECT_THAT(run.strOut, Not(HasSubstr("fuse: 0x")));
            if (run.strErr.find("fuses: the chip stopped answering") != std::string::npos)
                ++nStopped;
        }
    }
    // Some of those stops fell between the chip's start and its fuses.
    EXPECT_GT(nStopped, 0);
}

// A chip lost while a command checks it or changes it: what the lines read
// then (all zeros, all ones, or one last bit gone) is never told as the
// chip's lock, its EESAVE, a byte that differs or a chip that stays busy;
// the run fails saying the chip stopped answering, or ends as it would have.
TEST(StoppedChangeTest, NothingReadFromASilentChipIsToldAsItsState)
{
    const CToolHome home;
    const QString strHex = QStringLiteral(QUORIX_PART_FIXTURES "/atmega328p.hex");
    const QString strEeprom = QStringLiteral(QUORIX_PART_FIXTURES "/atmega328p.eep.hex");
    const std::vector<QStringList> commands = {{"erase"},           {"blank"},
                                               {"program", strHex}, {"eeprom-write", strEeprom},
                                               {"verify", strHex},  {"write-fuses", "low=0x62"},
                                               {"lock", "1"}};
    for (const QStringList& command : commands) {
        for (const char* pszFault : {"miso-low:10", "miso-low:11", "miso-floats:10", "miso-floats:16"}) {
            SCOPED_TRACE(command.join(' ').toStdString() + " " + pszFault);
            const ToolRun run =
                home.Run(kTool, QStringList{"--simulate=ATmega328P", "--simulate-fault", pszFault} + command);
            const std::string strAll = run.strOut + run.strErr;
            for (const char* pszFalse : {"locked", "EESAVE", "not blank", "error at", "stayed busy", "reads back"})
                EXPECT_THAT(strAll, Not(HasSubstr(pszFalse)));
            if (run.nExit != 0) {
                EXPECT_EQ(run.nExit, 4);
                EXPECT_THAT(run.strErr, testing::AnyOf(HasSubstr("the chip stopped answering"),
                                                       HasSubstr("device not responding")));
            }
        }
    }
}

}  // namespace
