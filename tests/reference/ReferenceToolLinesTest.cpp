// The command lines build tools pass, as they pass them (the Arduino IDE's
// Upload, Upload Using Programmer and Burn Bootloader, PlatformIO's upload,
// Makefiles' flash, fuse and ELF lines), run through the programmers they
// name, each judged by what the simulated chip holds afterwards: the
// Upload lines through the Uno's own bootloader, on the Uno's port, and
// the Mega's through its own. Then every programmer id and cable row
// Quorix has, through a Makefile's flash line, and the ids it has not,
// refused by name.
#include "ArduinoBoards.h"
#include "Cables.h"
#include "ReferenceBench.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using reftest::CReferenceBench;
using reftest::FixtureBytes;
using reftest::FlashHolds;
using reftest::Socket;
using testing::HasSubstr;

namespace {

// What a line leaves on the chip: on an Uno's, the sketch below the
// bootloader the board came with.
enum class Leaves { Sketch, Bootloader, Fuses, ElfSections, SketchOnUno };

struct ToolLine {
    const char* pszName;
    std::vector<QStringList> calls;
    Socket socket;
    Leaves leaves;
};

void PrintTo(const ToolLine& line, std::ostream* pStream) { *pStream << line.pszName; }

const QString kConf = QStringLiteral("-C/usr/share/arduino/hardware/tools/avr/etc/avrdude.conf");
// The simulated Uno hangs on /dev/ttyACM2.
const QStringList kUpload = {kConf, "-v", "-patmega328p", "-carduino", "-P/dev/ttyACM2", "-b115200", "-D"};
const QStringList kUsingProgrammer = {kConf, "-v", "-patmega328p", "-cusbasp", "-Pusb"};

const ToolLine kToolLines[] = {
    {"ArduinoUpload", {kUpload + QStringList{"-Uflash:w:{sketch}:i"}}, Socket::Uno, Leaves::SketchOnUno},
    {"ArduinoUploadVerbose",
     {QStringList{kConf, "-v", "-v", "-v", "-v", "-patmega328p", "-carduino", "-P/dev/ttyACM2", "-b115200", "-D",
                  "-Uflash:w:{sketch}:i"}},
     Socket::Uno,
     Leaves::SketchOnUno},
    {"ArduinoUploadQuiet",
     {QStringList{kConf, "-q", "-q", "-patmega328p", "-carduino", "-P/dev/ttyACM2", "-b115200", "-D",
                  "-Uflash:w:{sketch}:i"}},
     Socket::Uno,
     Leaves::SketchOnUno},
    {"ArduinoUploadNoVerify", {kUpload + QStringList{"-V", "-Uflash:w:{sketch}:i"}}, Socket::Uno, Leaves::SketchOnUno},
    {"UploadUsingProgrammer", {kUsingProgrammer + QStringList{"-Uflash:w:{sketch}:i"}}, Socket::Stick, Leaves::Sketch},
    {"UploadUsingProgrammerQuietNoVerify",
     {QStringList{kConf, "-q", "-q", "-patmega328p", "-cusbasp", "-Pusb", "-V", "-Uflash:w:{sketch}:i"}},
     Socket::Stick,
     Leaves::Sketch},
    {"BurnBootloader",
     {kUsingProgrammer +
          QStringList{"-e", "-Ulock:w:0x3F:m", "-Uefuse:w:0xFD:m", "-Uhfuse:w:0xDE:m", "-Ulfuse:w:0xFF:m"},
      kUsingProgrammer + QStringList{"-Uflash:w:{bootloader}:i", "-Ulock:w:0x0F:m"}},
     Socket::Stick,
     Leaves::Bootloader},
    {"BurnBootloaderWithArduinoAsIsp",
     {QStringList{kConf, "-v", "-patmega328p", "-carduino_as_isp", "-P/dev/ttyACM0", "-b19200", "-e", "-Ulock:w:0x3F:m",
                  "-Uefuse:w:0xFD:m", "-Uhfuse:w:0xDE:m", "-Ulfuse:w:0xFF:m"},
      QStringList{kConf, "-v", "-patmega328p", "-carduino_as_isp", "-P/dev/ttyACM0", "-b19200",
                  "-Uflash:w:{bootloader}:i", "-Ulock:w:0x0F:m"}},
     Socket::Lpt1,
     Leaves::Bootloader},
    {"PlatformIoUno",
     {QStringList{"-p", "atmega328p", "-C", "/home/u/.platformio/packages/tool-avrdude/avrdude.conf", "-c", "arduino",
                  "-b", "115200", "-D", "-P", "/dev/ttyACM2", "-U", "flash:w:{firmware}:i"}},
     Socket::Uno,
     Leaves::SketchOnUno},
    {"PlatformIoUsbasp",
     {QStringList{"-p", "atmega328p", "-C", "/home/u/.platformio/packages/tool-avrdude/avrdude.conf", "-c", "usbasp",
                  "-Pusb", "-B4", "-e", "-U", "flash:w:{firmware}:i"}},
     Socket::Stick,
     Leaves::Sketch},
    {"MakefileFlash",
     {QStringList{"-c", "usbasp", "-p", "m328p", "-U", "flash:w:{main.hex}"}},
     Socket::Stick,
     Leaves::Sketch},
    {"MakefileFuses",
     {QStringList{"-c", "usbasp", "-p", "m328p", "-U", "lfuse:w:0xe2:m", "-U", "hfuse:w:0xd9:m", "-U",
                  "efuse:w:0xff:m"}},
     Socket::Stick,
     Leaves::Fuses},
    {"MakefileElf",
     {QStringList{"-c", "usbasp", "-p", "m328p", "-U", "flash:w:{main.elf}:e"}},
     Socket::Stick,
     Leaves::Sketch},
    {"MakefileElfEverySection",
     {QStringList{"-c", "usbasp", "-p", "m328p", "-U", "flash:w:{main.elf}:e", "-U", "eeprom:w:{main.elf}:e", "-U",
                  "lfuse:w:{main.elf}:e", "-U", "hfuse:w:{main.elf}:e", "-U", "efuse:w:{main.elf}:e"}},
     Socket::Stick,
     Leaves::ElfSections},
};

// The line with its files put in the home, as a build tree has them.
QStringList Expanded(const QStringList& call, const CReferenceBench& bench)
{
    const std::pair<const char*, std::string> kFiles[] = {
        {"{sketch}", "atmega328p.hex"},
        {"{firmware}", "atmega328p.hex"},
        {"{main.hex}", "atmega328p.hex"},
        {"{main.elf}", "atmega328p.elf"},
        {"{bootloader}", "bootloader-atmega328p.hex"},
    };
    QStringList expanded;
    for (QString strArgument : call) {
        for (const auto& [pszToken, strFixture] : kFiles) {
            if (strArgument.contains(pszToken)) {
                const QString strPath =
                    bench.Write(QString::fromStdString(strFixture),
                                reftest::ReadAll(QString::fromStdString(reftest::Fixture(strFixture))));
                strArgument.replace(pszToken, strPath);
            }
        }
        expanded << strArgument;
    }
    return expanded;
}

void CheckChip(const simulator::ChipMemory& chip, Leaves leaves)
{
    const std::vector<BYTE> sketch = FixtureBytes("atmega328p.bin");
    const simulator::ChipMemory::Fuses factory = {0x62, 0xD9, 0xFF};
    const simulator::ArduinoBoardFacts& uno = simulator::ArduinoBoardAt("/dev/ttyACM2");
    switch (leaves) {
    case Leaves::SketchOnUno: {
        // The sketch below 0x7E00, the bootloader and the board's fuses and
        // lock bits as the maker left them.
        std::vector<BYTE> flash(sketch);
        flash.resize(uno.nCodeAt, 0xFF);
        const std::vector<BYTE> code = simulator::BootloaderCodeBytes(uno);
        flash.insert(flash.end(), code.begin(), code.end());
        EXPECT_TRUE(FlashHolds(chip.Flash(), flash));
        EXPECT_EQ(chip.FuseBytes(), uno.fuses);
        EXPECT_EQ(chip.LockBits(), uno.byLock);
        break;
    }
    case Leaves::Sketch:
        EXPECT_TRUE(FlashHolds(chip.Flash(), sketch));
        EXPECT_EQ(chip.FuseBytes(), factory);
        EXPECT_EQ(chip.LockBits() & 0x3F, 0x3F);
        break;
    case Leaves::Bootloader:
        // The Uno's: a crystal, BOOTRST and a 256-word boot section, BOD at
        // 2.7 V, the boot section's lock bits (BLB11, BLB12) programmed.
        EXPECT_TRUE(FlashHolds(chip.Flash(), {0x80, 0xE2, 0x84, 0xB9, 0x83, 0xB9, 0xFE, 0xCF}, 0x7E00));
        EXPECT_EQ(chip.FuseBytes(), (simulator::ChipMemory::Fuses{0xFF, 0xDE, 0xFD}));
        EXPECT_EQ(chip.LockBits() & 0x3F, 0x0F);
        break;
    case Leaves::Fuses:
        EXPECT_TRUE(FlashHolds(chip.Flash(), {}));
        EXPECT_EQ(chip.FuseBytes(), (simulator::ChipMemory::Fuses{0xE2, 0xD9, 0xFF}));
        break;
    case Leaves::ElfSections: {
        EXPECT_TRUE(FlashHolds(chip.Flash(), sketch));
        const std::vector<BYTE> eeprom = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
        EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), chip.Eeprom().begin()));
        EXPECT_TRUE(std::all_of(chip.Eeprom().begin() + 8, chip.Eeprom().end(), [](BYTE by) { return by == 0xFF; }));
        EXPECT_EQ(chip.FuseBytes(), (simulator::ChipMemory::Fuses{0xE2, 0xD9, 0xFF}));
        // The lock section is written only when asked.
        EXPECT_EQ(chip.LockBits() & 0x3F, 0x3F);
        break;
    }
    }
}

class ToolLineTest : public testing::TestWithParam<ToolLine> {};

TEST_P(ToolLineTest, LineLeavesTheChipAsTheToolMeansIt)
{
    const ToolLine& line = GetParam();
    const CReferenceBench bench;
    for (const QStringList& call : line.calls) {
        // The Uno and its kind run on a 16 MHz crystal.
        const ToolRun run = bench.Run(QStringList{"--simulate-board-clock=16000000"} + Expanded(call, bench));
        ASSERT_EQ(run.nExit, 0) << run.strErr;
        // What the user reads: what was done, never the data on stdout.
        EXPECT_EQ(run.strOut, "");
        if (!call.contains("-q")) {
            EXPECT_THAT(run.strErr, testing::AnyOf(HasSubstr("verified"), HasSubstr("written and read back")));
        }
    }
    CheckChip(bench.Chip(line.socket), line.leaves);
}

INSTANTIATE_TEST_SUITE_P(WhatTheToolsPass, ToolLineTest, testing::ValuesIn(kToolLines),
                         [](const testing::TestParamInfo<ToolLine>& info) { return info.param.pszName; });

// Every programmer and cable Quorix has, by its id: what it opens reaches
// the chip and programs it.
struct ProgrammerCase {
    std::string strId;
    QStringList port;
    Socket socket;
};

std::vector<ProgrammerCase> Programmers()
{
    std::vector<ProgrammerCase> cases = {
        {"usbasp", {"-Pusb"}, Socket::Stick},
        {"usbasp-clone", {}, Socket::Stick},
        {"usbtiny", {"-Pusb"}, Socket::Usbtiny},
        {"avrispmkII", {"-Pusb"}, Socket::AvrispMk2},
        {"avrisp2", {"-P", "usb"}, Socket::AvrispMk2},
        {"stk500v2", {"-P/dev/ttyACM1"}, Socket::Stk500v2},
        {"stk500", {"-P", "/dev/ttyACM1", "-b", "115200"}, Socket::Stk500v2},
        {"stk500v1", {"-P", "/dev/ttyACM0", "-b", "19200"}, Socket::Lpt1},
        {"avrisp", {"-P/dev/ttyACM0", "-b19200"}, Socket::Lpt1},
        {"arduino_as_isp", {"-P/dev/ttyACM0"}, Socket::Lpt1},
        {"arduino", {"-P/dev/ttyACM2", "-b115200"}, Socket::Uno},
        {"futurlec", {"-P/dev/parport0"}, Socket::Lpt1},
    };
    for (const CableInfo& cable : Cables()) {
        const bool bSerial = cable.connector == CableConnector::Serial;
        cases.push_back({cable.strName, {bSerial ? "-P/dev/ttyS0" : "-Plpt1"}, Socket::Lpt1});
    }
    return cases;
}

class ProgrammerIdTest : public testing::TestWithParam<ProgrammerCase> {};

TEST_P(ProgrammerIdTest, MakefileFlashLineProgramsTheChipThroughIt)
{
    const ProgrammerCase& c = GetParam();
    const CReferenceBench bench;
    const QString strHex =
        bench.Write("main.hex", reftest::ReadAll(QString::fromStdString(reftest::Fixture("atmega328p.hex"))));
    const ToolRun run = bench.Run(QStringList{"-c", QString::fromStdString(c.strId), "-p", "m328p"} + c.port +
                                  QStringList{"-U", "flash:w:" + strHex});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr("182 bytes of flash written and verified"));
    std::vector<BYTE> flash = FixtureBytes("atmega328p.bin");
    // A board's own chip keeps its bootloader.
    if (c.socket == Socket::Uno) {
        const simulator::ArduinoBoardFacts& uno = simulator::ArduinoBoardAt("/dev/ttyACM2");
        flash.resize(uno.nCodeAt, 0xFF);
        const std::vector<BYTE> code = simulator::BootloaderCodeBytes(uno);
        flash.insert(flash.end(), code.begin(), code.end());
    }
    EXPECT_TRUE(FlashHolds(bench.Chip(c.socket).Flash(), flash));
}

INSTANTIATE_TEST_SUITE_P(EveryProgrammer, ProgrammerIdTest, testing::ValuesIn(Programmers()),
                         [](const testing::TestParamInfo<ProgrammerCase>& info) {
                             std::string strName = info.param.strId;
                             std::replace_if(
                                 strName.begin(), strName.end(),
                                 [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return strName;
                         });

// The Mega 2560's Upload: its bootloader's id, the build written below it.
TEST(WiringIdTest, TheMegasUploadLineWritesThroughItsBootloader)
{
    const CReferenceBench bench(*FindPartByName("ATmega2560"));
    const QString strHex =
        bench.Write("sketch.hex", reftest::ReadAll(QString::fromStdString(reftest::Fixture("atmega328p.hex"))));
    const ToolRun run = bench.Run(
        {kConf, "-v", "-patmega2560", "-cwiring", "-P/dev/ttyACM3", "-b115200", "-D", "-Uflash:w:" + strHex + ":i"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_THAT(run.strErr, HasSubstr("182 bytes of flash written and verified"));
    EXPECT_THAT(run.strErr, HasSubstr("answers it from its own table (READ_SIGNATURE_ISP)"));
    std::vector<BYTE> flash = FixtureBytes("atmega328p.bin");
    const simulator::ArduinoBoardFacts& mega = simulator::ArduinoBoardAt("/dev/ttyACM3");
    flash.resize(mega.nCodeAt, 0xFF);
    const std::vector<BYTE> code = simulator::BootloaderCodeBytes(mega);
    flash.insert(flash.end(), code.begin(), code.end());
    EXPECT_TRUE(FlashHolds(bench.Chip(Socket::Mega2560).Flash(), flash));
}

// Through a bootloader -e and the fuses are refused in words, nothing
// written: an ISP programmer's lines (Burn Bootloader) are no bootloader's.
TEST(WiringIdTest, EraseAndFusesThroughABootloaderAreRefusedInWords)
{
    const CReferenceBench bench;
    const ToolRun erase = bench.Run({"-patmega328p", "-carduino", "-P/dev/ttyACM2", "-e"});
    EXPECT_EQ(erase.nExit, 1);
    EXPECT_THAT(erase.strErr, HasSubstr("cannot erase the chip"));
    const ToolRun fuses = bench.Run({"-patmega328p", "-carduino", "-P/dev/ttyACM2", "-Uhfuse:w:0xDE:m"});
    EXPECT_EQ(fuses.nExit, 1);
    EXPECT_THAT(fuses.strErr, HasSubstr("cannot write the fuses"));
    const ToolRun read = bench.Run({"-patmega328p", "-carduino", "-P/dev/ttyACM2", "-Ulfuse:r:-:h"});
    EXPECT_EQ(read.nExit, 1);
    EXPECT_THAT(read.strErr, HasSubstr("cannot read the fuses as the chip holds them"));
    EXPECT_EQ(read.strOut, "") << "no made-up fuse value";
    EXPECT_EQ(bench.Chip(Socket::Uno).FuseBytes(), simulator::ArduinoBoardAt("/dev/ttyACM2").fuses);
}

// The ids of programmers Quorix does not have: refused by name, with the
// list of those it has, and nothing touched.
TEST(ProgrammerIdRefusalTest, MissingProgrammersAreRefusedByNameWithTheListOfThoseItHas)
{
    for (const char* pszId : {"nosuch", "jtag2"}) {
        SCOPED_TRACE(pszId);
        const CReferenceBench bench;
        const ToolRun run = bench.Run({"-c", pszId, "-p", "m328p", "-P", "/dev/ttyACM0", "-U", "flash:w:x.hex"});
        EXPECT_EQ(run.nExit, 1);
        EXPECT_THAT(run.strErr, HasSubstr(std::string("-c ") + pszId +
                                          ": Quorix has no such programmer (yet); it "
                                          "has: usbasp, usbasp-clone, usbtiny, stk500v1, avrisp, "
                                          "arduino_as_isp, stk500v2, stk500, avrispmkII, avrisp2, arduino, "
                                          "wiring, futurlec, quorix,"));
        EXPECT_THAT(run.strErr, HasSubstr("ponyser"));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(bench.StateFile(Socket::Lpt1)))) << "no chip was touched";
    }
}

}  // namespace
