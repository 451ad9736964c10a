#include "ArduinoBoards.h"

#include "MegaBootloaderCode.h"
#include "Stk500v1BootloaderCode.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

namespace simulator {

namespace {

using Loader = ArduinoBoardFacts::Loader;
using ResetLine = BootloaderBoard::ResetLine;

// Each port path must be unique, since ArduinoBoardAt returns the first match. Code start plus
// code length must stay within the part's flash: the Uno's 0x7E00 + 512 ends exactly at 0x8000,
// its 32 KB.
constexpr ArduinoBoardFacts kBoards[] = {
    {"Arduino Uno",
     "ATmega328P",
     {0x1E, 0x95, 0x0F},
     Loader::Optiboot44,
     115200,
     16000000,
     {0xFF, 0xDE, 0xFD},
     0xCF,
     0x7E00,
     512,
     ResetLine::Dtr,
     "/dev/ttyACM2",
     0x2341,
     0x0043,
     "Arduino (www.arduino.cc)",
     "Arduino Uno",
     "75833353035351E0D1A2",
     "cdc_acm",
     "uno"},
    {"Arduino Nano (old bootloader)",
     "ATmega328P",
     {0x1E, 0x95, 0x0F},
     Loader::AtmegaBoot,
     57600,
     16000000,
     {0xFF, 0xDA, 0xFD},
     0xCF,
     0x7800,
     1950,
     ResetLine::Dtr,
     "/dev/ttyUSB0",
     0x0403,
     0x6001,
     "FTDI",
     "FT232R USB UART",
     "A9M9DV3R",
     "ftdi_sio",
     "nano"},
    {"Arduino Pro Mini 168",
     "ATmega168A",
     {0x1E, 0x94, 0x06},
     Loader::AtmegaBoot,
     19200,
     16000000,
     {0xFF, 0xDD, 0xF8},
     0xCF,
     0x3800,
     1950,
     ResetLine::Rts,
     "/dev/ttyUSB1",
     0x1A86,
     0x7523,
     "",
     "USB2.0-Serial",
     "",
     "ch341",
     "promini168"},
    {"Arduino Mega 2560",
     "ATmega2560",
     {0x1E, 0x98, 0x01},
     Loader::Mega2013,
     115200,
     16000000,
     {0xFF, 0xD8, 0xFD},
     0xCF,
     0x3E000,
     7800,
     ResetLine::Dtr,
     "/dev/ttyACM3",
     0x2341,
     0x0042,
     "Arduino (www.arduino.cc)",
     "Arduino Mega 2560",
     "5573932393735131A0F1",
     "cdc_acm",
     "mega2560"},
};

// optiboot keeps its version in the flash's last two bytes: minor, major.
constexpr BYTE kOptibootMinor = 4;
constexpr BYTE kOptibootMajor = 4;

}  // namespace

std::span<const ArduinoBoardFacts> ArduinoBoards() { return kBoards; }

// The reference points into the constant table and stays valid for the whole run. The path must
// match exactly, and an unknown one throws rather than giving a default board.
const ArduinoBoardFacts& ArduinoBoardAt(const char* pszPort)
{
    for (const ArduinoBoardFacts& facts : kBoards) {
        if (std::strcmp(facts.pszPort, pszPort) == 0)
            return facts;
    }
    throw std::invalid_argument(std::string("no simulated board on ") + pszPort);
}

std::vector<BYTE> BootloaderCodeBytes(const ArduinoBoardFacts& facts)
{
    // Seeded with the code's start address, so a board gets the same bytes at every call and a
    // test can compare flash with a second call's result.
    std::mt19937 random(facts.nCodeAt);
    std::vector<BYTE> code(facts.nCodeBytes);
    // The remainder runs from 0 to 254, so no byte is 0xFF and none can be mistaken for erased
    // flash.
    std::generate(code.begin(), code.end(), [&random] { return static_cast<BYTE>(random() % 0xFF); });
    if (facts.loader == Loader::Optiboot44) {
        // With 512 bytes from 0x7E00 these two land at 0x7FFE and 0x7FFF, the end of the Uno's
        // flash.
        code[code.size() - 2] = kOptibootMinor;
        code[code.size() - 1] = kOptibootMajor;
    }
    return code;
}

void BurnBootloader(TargetDevice& chip, const ArduinoBoardFacts& facts)
{
    // Everything up to EndOwnCode is one change to the chip's memory. The reset goes before the
    // writes so that it cannot undo them, and OwnMemoryChanged follows the last of them.
    chip.BeginOwnCode();
    ChipMemory& memory = chip.OwnMemory();
    memory.Reset();
    const std::vector<BYTE> code = BootloaderCodeBytes(facts);
    // The start is a byte offset into flash, and std::copy checks no bounds: the table has to keep
    // the code inside.
    std::copy(code.begin(), code.end(), memory.Flash().begin() + facts.nCodeAt);
    memory.SetFuseBytes(facts.fuses);
    memory.SetLockBits(facts.byLock);
    chip.OwnMemoryChanged();
    chip.EndOwnCode();
}

std::unique_ptr<BootloaderBoard> MakeArduinoBoard(platform::Machine& machine, TargetDevice& chip,
                                                  const ArduinoBoardFacts& facts)
{
    std::unique_ptr<BootloaderCode> pCode;
    // Only the Mega's loader has its own class. Any other value reaches the second branch, where
    // whatever is not Optiboot44 becomes the AtmegaBoot build, so a new loader needs a case here.
    if (facts.loader == Loader::Mega2013)
        pCode = std::make_unique<MegaBootloaderCode>(MegaBootloaderCode::Build::Revised2013, facts.signature);
    else
        pCode = std::make_unique<Stk500v1BootloaderCode>(facts.loader == Loader::Optiboot44
                                                             ? Stk500v1BootloaderCode::Build::Optiboot44
                                                             : Stk500v1BootloaderCode::Build::AtmegaBoot,
                                                         facts.signature);
    BootloaderBoard::Setup setup;
    setup.nBaud = facts.nBaud;
    setup.nClockHz = facts.nClockHz;
    setup.resetLine = facts.resetLine;
    // The chip takes its clock in kHz and the setup in Hz: 16000000 becomes 16000. Both come from
    // the same fact, so they agree.
    chip.SetBoardClockKHz(facts.nClockHz / 1000);
    return std::make_unique<BootloaderBoard>(machine, chip, std::move(pCode), setup);
}

platform::SerialPortInfo DescriptionOf(const ArduinoBoardFacts& facts)
{
    platform::SerialPortInfo info;
    info.strPath = facts.pszPort;
    info.wVendorId = facts.wVendorId;
    info.wProductId = facts.wProductId;
    info.strManufacturer = facts.pszManufacturer;
    info.strProduct = facts.pszProduct;
    info.strSerial = facts.pszSerial;
    info.nInterface = 0;
    info.strDriver = facts.pszDriver;
    return info;
}

}  // namespace simulator
