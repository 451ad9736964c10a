// quorix-cli with the Arduino boards of the simulated PC, as a user runs
// it, each case in a scratch home: the Uno (optiboot 4.4), the Nano with
// the old bootloader and the Pro Mini 168 (ATmegaBOOT), the Mega 2560 (its
// 2013 build). Each board's chip is judged by its own state file, never by
// the tool's word: Auto of the part's avr-gcc build, read back; an image
// into the bootloader's section, fuse and lock writes and the erase
// refused in words with the chip unchanged; the EEPROM as each bootloader
// allows; and every way a board lets the user down, told and never "Ok"
// (QUORIX_SIMULATED_BOARD_FAULT switches the faults on).
#include "ChipMemory.h"
#include "ChipStateFile.h"
#include "HexDecoder.h"
#include "Parts.h"
#include "ToolHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::HasSubstr;
using testing::Not;

namespace {

const QString kTool = QStringLiteral(QUORIX_CLI_TOOL);
const QString kFixtures = QStringLiteral(QUORIX_PART_FIXTURES);

struct Board {
    const char* pszName;
    const char* pszPort;
    const char* pszFolder;
    const char* pszPart;
    const char* pszFixture;
    // The first byte of the bootloader's section.
    UINT nBootStart;
    const char* pszBootloader;
    unsigned nBaud;
};

const Board kUno = {"Uno", "/dev/ttyACM2", "uno", "ATmega328P", "atmega328p", 0x7E00, "optiboot 4.4", 115200};
const Board kNano = {"Nano", "/dev/ttyUSB0", "nano", "ATmega328P", "atmega328p", 0x7800, "ATmegaBOOT", 57600};
const Board kProMini = {"ProMini168", "/dev/ttyUSB1", "promini168", "ATmega168A",
                        "atmega168a", 0x3800,         "ATmegaBOOT", 19200};
const Board kMega = {"Mega2560",   "/dev/ttyACM3", "mega2560",        "ATmega2560",
                     "atmega2560", 0x3E000,        "Mega 2560 (2013", 115200};

void PrintTo(const Board& board, std::ostream* pStream) { *pStream << board.pszName; }

// The board's bootloader, found at whichever rate answers.
QStringList On(const Board& board) { return {"--simulate", "--programmer", "bootloader", "--port", board.pszPort}; }
// The same at the rate it ships with, as a user who knows the board gives.
QStringList AtItsRate(const Board& board) { return On(board) + QStringList{"--baud", QString::number(board.nBaud)}; }

// The tool with the boards let down as the faults say.
ToolRun WithFaults(const CToolHome& home, const QString& strFaults, const QStringList& arguments)
{
    return home.Run(QStringLiteral("/usr/bin/env"),
                    QStringList{QStringLiteral("QUORIX_SIMULATED_BOARD_FAULT=") + strFaults, kTool} + arguments);
}

// The board's chip as its state file holds it.
simulator::ChipMemory ChipOf(const CToolHome& home, const Board& board)
{
    simulator::ChipMemory memory(*simulator::FindChipByName(board.pszPart));
    std::string strReason;
    const std::string strFile = home.Path(QStringLiteral("data/quorix/%1/simulated-%2.bin")
                                              .arg(QString::fromLatin1(board.pszFolder), board.pszPart))
                                    .toStdString();
    EXPECT_EQ(simulator::ReadStateFile(strFile, memory, strReason), simulator::LoadResult::Loaded) << strReason;
    return memory;
}

QString Fixture(const Board& board) { return kFixtures + "/" + board.pszFixture + ".hex"; }

// The bytes the part's build puts from 0, in whole words.
std::vector<BYTE> FixtureBytes(const Board& board)
{
    QFile file(Fixture(board));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The decoder keeps a view of the text: it lives as long.
    const std::vector<BYTE> text(bytes.begin(), bytes.end());
    std::vector<BYTE> image(CHexDecoder::kDeviceFlashSize, 0xFF);
    UINT nLastAddress = 0;
    CHexDecoder decoder(text, image, nLastAddress, [](const std::string& strText) { ADD_FAILURE() << strText; });
    EXPECT_EQ(decoder.ParseHexFile(), 1);
    image.resize(std::size_t{nLastAddress / 2 + 1} * 2);
    return image;
}

class CliBootloaderToolTest : public testing::TestWithParam<Board> {};

TEST_P(CliBootloaderToolTest, AutoOfTheBuildThenReadGivesBackTheSameBytesAndKeepsTheBootloader)
{
    const Board& board = GetParam();
    const CToolHome home;
    const ToolRun written = home.Run(kTool, On(board) + QStringList{"auto", Fixture(board)});
    ASSERT_EQ(written.nExit, 0) << written.strErr;
    EXPECT_THAT(written.strOut, HasSubstr("Programmed and verified"));
    EXPECT_THAT(written.strOut, HasSubstr("each page erased as it was written"));
    EXPECT_THAT(written.strOut, HasSubstr(std::string(board.pszBootloader)));
    const simulator::ChipMemory before = ChipOf(home, board);
    const std::vector<BYTE> build = FixtureBytes(board);
    EXPECT_TRUE(std::equal(build.begin(), build.end(), before.Flash().begin()));
    EXPECT_TRUE(std::any_of(before.Flash().begin() + board.nBootStart, before.Flash().end(), [](BYTE by) {
        return by != 0xFF;
    })) << "the bootloader is still there";
    // Read back by the bootloader: compared with the file, and (the Uno's,
    // the quickest line) the whole flash into a file of its own.
    const ToolRun verify = home.Run(kTool, AtItsRate(board) + QStringList{"verify", Fixture(board)});
    EXPECT_EQ(verify.nExit, 0) << verify.strErr;
    EXPECT_THAT(verify.strOut, HasSubstr("Flash matches"));
    if (std::string(board.pszName) == kUno.pszName) {
        const QString strRead = home.Path("read.hex");
        const ToolRun read = home.Run(kTool, AtItsRate(board) + QStringList{"read", strRead});
        ASSERT_EQ(read.nExit, 0) << read.strErr;
        const ToolRun again = home.Run(kTool, AtItsRate(board) + QStringList{"verify", strRead});
        EXPECT_EQ(again.nExit, 0) << again.strErr;
    }
    EXPECT_EQ(ChipOf(home, board).Flash(), before.Flash()) << "reading changes nothing";
}

TEST_P(CliBootloaderToolTest, AnImageIntoTheBootloadersSectionIsRefusedWithTheChipUnchanged)
{
    const Board& board = GetParam();
    const CToolHome home;
    // One byte at the section's start, in an Intel HEX file with its
    // extended address.
    char szHex[128];
    const UINT nSegment = board.nBootStart >> 16;
    const UINT nOffset = board.nBootStart & 0xFFFF;
    const auto Checksum = [](std::initializer_list<UINT> bytes) {
        UINT nSum = 0;
        for (const UINT by : bytes)
            nSum += by;
        return (0x100 - (nSum & 0xFF)) & 0xFF;
    };
    std::snprintf(szHex, sizeof szHex, ":02000004%04X%02X\n:01%04X0000%02X\n:00000001FF\n", nSegment,
                  Checksum({2, 0, 0, 4, nSegment >> 8, nSegment & 0xFF}), nOffset,
                  Checksum({1, nOffset >> 8, nOffset & 0xFF, 0, 0}));
    const QString strFile = home.Write("into.hex", szHex);
    const ToolRun info = home.Run(kTool, AtItsRate(board) + QStringList{"info"});
    ASSERT_EQ(info.nExit, 0) << info.strErr;
    const simulator::ChipMemory before = ChipOf(home, board);
    for (const char* pszCommand : {"program", "auto"}) {
        const ToolRun run = home.Run(kTool, AtItsRate(board) + QStringList{pszCommand, strFile});
        EXPECT_EQ(run.nExit, 2) << run.strErr;
        char szLast[48];
        std::snprintf(szLast, sizeof szLast, "writes flash up to 0x%04X (%u bytes)", board.nBootStart - 1,
                      board.nBootStart);
        EXPECT_THAT(run.strErr, HasSubstr(szLast));
        EXPECT_THAT(run.strErr, HasSubstr("nothing was written"));
        EXPECT_THAT(run.strOut, Not(HasSubstr("Programmed")));
    }
    EXPECT_EQ(ChipOf(home, board).Flash(), before.Flash());
}

TEST_P(CliBootloaderToolTest, EraseFuseAndLockWritesAreRefusedInWordsWithTheWayRound)
{
    const Board& board = GetParam();
    const CToolHome home;
    const ToolRun info = home.Run(kTool, AtItsRate(board) + QStringList{"info"});
    ASSERT_EQ(info.nExit, 0) << info.strErr;
    EXPECT_THAT(info.strOut, HasSubstr("not read from the chip's signature row"));
    EXPECT_THAT(info.strOut, HasSubstr("no chip erase (each page is erased as it is written)"));
    const simulator::ChipMemory before = ChipOf(home, board);
    const std::pair<QStringList, const char*> kRefused[] = {
        {{"erase"}, "cannot erase the chip"},
        {{"write-fuses", "low=0xE2"}, "cannot write the fuses"},
        {{"lock", "1"}, "cannot program the lock bits"},
    };
    for (const auto& [command, pszSaid] : kRefused) {
        const ToolRun run = home.Run(kTool, AtItsRate(board) + command);
        EXPECT_EQ(run.nExit, 2) << run.strErr;
        EXPECT_THAT(run.strErr, HasSubstr(pszSaid));
        EXPECT_THAT(run.strErr, HasSubstr("ISP programmer on the board's ICSP header"));
        EXPECT_THAT(run.strErr, HasSubstr("--programmer usbasp"));
    }
    const simulator::ChipMemory after = ChipOf(home, board);
    EXPECT_EQ(after.Flash(), before.Flash());
    EXPECT_EQ(after.FuseBytes(), before.FuseBytes());
    EXPECT_EQ(after.LockBits(), before.LockBits());
}

INSTANTIATE_TEST_SUITE_P(Boards, CliBootloaderToolTest, testing::Values(kUno, kNano, kProMini, kMega),
                         [](const testing::TestParamInfo<Board>& info) { return std::string(info.param.pszName); });

TEST(CliBootloaderEepromTest, EachBootloaderReachesTheEepromAsItCan)
{
    const CToolHome home;
    const QString strEeprom = home.Write("eeprom.hex", ":0400000001020304F2\n:00000001FF\n");
    for (const Board& board : {kNano, kMega}) {
        const ToolRun run = home.Run(kTool, AtItsRate(board) + QStringList{"eeprom-write", strEeprom});
        ASSERT_EQ(run.nExit, 0) << board.pszName << ": " << run.strErr;
        EXPECT_EQ(ChipOf(home, board).Eeprom()[3], 0x04);
    }
    ASSERT_EQ(home.Run(kTool, AtItsRate(kUno) + QStringList{"auto", Fixture(kUno)}).nExit, 0);
    const simulator::ChipMemory before = ChipOf(home, kUno);
    const ToolRun optiboot = home.Run(kTool, On(kUno) + QStringList{"eeprom-write", strEeprom});
    EXPECT_EQ(optiboot.nExit, 2);
    EXPECT_THAT(optiboot.strErr, HasSubstr("destroy the flash page at twice its address"));
    EXPECT_EQ(ChipOf(home, kUno).Flash(), before.Flash()) << "the sketch's reset vector stays";
    const ToolRun old = WithFaults(home, "build-2011", On(kMega) + QStringList{"eeprom-write", strEeprom});
    EXPECT_EQ(old.nExit, 2);
    EXPECT_THAT(old.strErr, HasSubstr("2011 build answers an EEPROM write as done and writes nothing"));
}

TEST(CliBootloaderToolTest, ProgrammersNameEachBoardByWhatTheKernelSays)
{
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "programmers"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strOut, HasSubstr("bootloader an Arduino board's own bootloader"));
    EXPECT_THAT(run.strOut, HasSubstr("/dev/ttyACM2: Arduino Uno (2341:0043, serial 75833353035351E0D1A2)"));
    EXPECT_THAT(run.strOut, HasSubstr("/dev/ttyACM0: Arduino Uno (2341:0043, serial 85736323838351F0D1E2)"));
    EXPECT_THAT(run.strOut, HasSubstr("/dev/ttyACM3: Arduino Mega 2560 (2341:0042"));
    EXPECT_THAT(run.strOut, HasSubstr("/dev/ttyUSB0: FT232R USB UART (0403:6001, serial A9M9DV3R)"));
    EXPECT_THAT(run.strOut, HasSubstr("/dev/ttyUSB1: USB2.0-Serial (1a86:7523, no serial number)"));
}

// --programmer arduino on a board that runs its own bootloader instead of
// the ISP sketch: what answered is named, with the two ways on, and the
// board's chip is left as it was.
// (The Mega's bootloader speaks STK500 version 2: it never answers Get Sync.)
class CliIspOnBootloaderTest : public testing::TestWithParam<Board> {};

TEST_P(CliIspOnBootloaderTest, NamesTheBootloaderThatAnswered)
{
    const Board& board = GetParam();
    const CToolHome home;
    const ToolRun run = home.Run(kTool, {"--simulate", "--programmer", "arduino", "--port", board.pszPort, "--baud",
                                         QString::number(board.nBaud), "info"});
    EXPECT_EQ(run.nExit, 3);
    EXPECT_THAT(run.strErr,
                HasSubstr("the board on " + std::string(board.pszPort) + " answers as " + board.pszBootloader +
                          ", its own bootloader, not as the ArduinoISP sketch: upload the sketch, or "
                          "use --programmer bootloader to write the board's own chip"));
    EXPECT_THAT(run.strErr, Not(HasSubstr("USB cable")));
    EXPECT_EQ(run.strOut, "");
}

INSTANTIATE_TEST_SUITE_P(Boards, CliIspOnBootloaderTest, testing::Values(kUno, kNano, kProMini),
                         [](const testing::TestParamInfo<Board>& info) { return std::string(info.param.pszName); });

struct FailureCase {
    const char* pszName;
    const char* pszFaults;
    QStringList arguments;
    int nExit;
    std::vector<const char*> said;
};

class CliBootloaderFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CliBootloaderFailureTest, IsToldWithWhatToDoAndNeverOk)
{
    const FailureCase& failure = GetParam();
    const CToolHome home;
    const ToolRun run = WithFaults(home, failure.pszFaults, On(kUno) + failure.arguments);
    EXPECT_EQ(run.nExit, failure.nExit) << run.strErr;
    for (const char* pszSaid : failure.said)
        EXPECT_THAT(run.strErr, HasSubstr(pszSaid));
    EXPECT_THAT(run.strOut, Not(HasSubstr("Programmed")));
}

const QString kUnoBuild = QStringLiteral(QUORIX_PART_FIXTURES "/atmega328p.hex");

INSTANTIATE_TEST_SUITE_P(
    Faults, CliBootloaderFailureTest,
    testing::Values(FailureCase{"NotReset",
                                "no-reset",
                                {"auto", kUnoBuild},
                                3,
                                {"nothing answered on /dev/ttyACM2", "not reset into its bootloader"}},
                    FailureCase{"SketchPrints",
                                "no-reset,sketch-output",
                                {"auto", kUnoBuild},
                                3,
                                {"prints \"Hello from the sketch", "not reset into its bootloader"}},
                    FailureCase{"WrongBaud", "", {"--baud", "57600", "auto", kUnoBuild}, 3, {"at 57600 baud"}},
                    FailureCase{"UnpluggedMidWrite",
                                "unplug:8",
                                {"program", kUnoBuild},
                                3,
                                {"program cut short", "/dev/ttyACM2", "the chip may be partly programmed"}},
                    FailureCase{
                        "Modem", "modem", {"info"}, 3, {"answers as a modem does", "ENV{ID_MM_DEVICE_IGNORE}"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.pszName); });

// An adapter that cannot set DTR: the open is the only reset, which works
// on a board just plugged in, and the user is told.
TEST(CliBootloaderLinesTest, WithoutModemLinesTheOpenResetsAndThatIsSaid)
{
    const CToolHome home;
    const ToolRun run = WithFaults(home, "no-modem-lines", On(kUno) + QStringList{"auto", kUnoBuild});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr("warning: /dev/ttyACM2 cannot set DTR or RTS"));
    EXPECT_THAT(run.strOut, HasSubstr("Programmed and verified"));
}

}  // namespace
