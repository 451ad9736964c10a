// The Arduino boards of the simulated PC, each a row as its maker ships it,
// from the boards' published facts (not from Quorix's own tables): its
// chip, its bootloader and baud rate, the fuses and lock bits, where the
// bootloader's code lies, how its reset is wired, and what the kernel says
// of its USB chip; and the board made from a row, its chip burnt as the
// maker leaves it.
//
// An Uno (optiboot 4.4, 115200 baud, its own USB chip), a Nano with the
// old bootloader (ATmegaBOOT, 57600, an FT232R), a Pro Mini 168 (ATmegaBOOT,
// 19200, on a CH340 adapter whose cable puts RTS on the reset pin) and a
// Mega 2560 (the 2013 build, 115200, its own USB chip).
#pragma once

#include "BootloaderBoard.h"
#include "SerialPort.h"
#include "TargetDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace simulator {

struct ArduinoBoardFacts {
    enum class Loader { Optiboot44, AtmegaBoot, Mega2013 };

    const char* pszBoard;
    const char* pszPart;
    // What its bootloader answers for a signature: its own table, built
    // for the chip.
    std::array<BYTE, 3> signature;
    Loader loader;
    unsigned nBaud;
    std::uint32_t nClockHz;
    // Low, high, extended, and the lock byte as it reads back.
    std::array<BYTE, 3> fuses;
    BYTE byLock;
    // The bootloader's code: where it starts and how long it is.
    UINT nCodeAt;
    UINT nCodeBytes;
    BootloaderBoard::ResetLine resetLine;
    // Where it hangs, and the kernel's account of its USB chip.
    const char* pszPort;
    std::uint16_t wVendorId;
    std::uint16_t wProductId;
    const char* pszManufacturer;
    const char* pszProduct;
    const char* pszSerial;
    const char* pszDriver;
    // Its chip's state file lies in a folder of this name.
    const char* pszFolder;
};

std::span<const ArduinoBoardFacts> ArduinoBoards();
const ArduinoBoardFacts& ArduinoBoardAt(const char* pszPort);

// The bytes of a board's bootloader, as they lie in its flash from nCodeAt:
// made up, the same every time, never all erased; optiboot's ends with its
// version (4.4) in the flash's last two bytes.
std::vector<BYTE> BootloaderCodeBytes(const ArduinoBoardFacts& facts);
// The chip as the maker leaves it: the bootloader in its top pages, the
// fuses and lock bits set; the rest erased.
void BurnBootloader(TargetDevice& chip, const ArduinoBoardFacts& facts);
// The board on its chip, with its bootloader's code, on the machine's clock.
std::unique_ptr<BootloaderBoard> MakeArduinoBoard(platform::Machine& machine, TargetDevice& chip,
                                                  const ArduinoBoardFacts& facts);
platform::SerialPortInfo DescriptionOf(const ArduinoBoardFacts& facts);

}  // namespace simulator
