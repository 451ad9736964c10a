// Quorix's own programming cable in register form: which register bit of
// the parallel port carries which line of the device's serial programming
// interface. Levels are pin levels (1 = high at the connector); the port
// object undoes the adapter's inversions.
//
// The link drives every cable by pin (Cables.h, LineDriver.h) through
// LineOfPin below, which must give these bits for the default cable's pins;
// the tests decode the default cable's traffic through this table.
#pragma once

#include "Types.h"

enum class CableRegister { Data, Control, Status };

struct CableLine {
    CableRegister reg;
    BYTE byMask;

    bool operator==(const CableLine&) const = default;
};

struct CableWiring {
    CableLine sck;    // clock, PC to device
    CableLine reset;  // RESET, low holds the device in programming mode
    CableLine mosi;   // data to the device
    CableLine miso;   // data from the device
};

// SCK on D0 (pin 2), RESET on D1 (pin 3), MOSI on Strobe (pin 1) and MISO on
// Ack (pin 10).
inline constexpr CableWiring kProgrammingCable = {
    {CableRegister::Data, 0x01},
    {CableRegister::Data, 0x02},
    {CableRegister::Control, 0x01},
    {CableRegister::Status, 0x40},
};

// The register bit behind a connector pin (pins 1 to 17; the others give a
// zero mask). Control and status bits are pin levels too: the port undoes
// the hardware's inversions.
constexpr CableLine LineOfPin(int nPin)
{
    if (nPin >= 2 && nPin <= 9)
        return {CableRegister::Data, static_cast<BYTE>(1 << (nPin - 2))};
    switch (nPin) {
    case 1:
        return {CableRegister::Control, 0x01};
    case 14:
        return {CableRegister::Control, 0x02};
    case 16:
        return {CableRegister::Control, 0x04};
    case 17:
        return {CableRegister::Control, 0x08};
    case 15:
        return {CableRegister::Status, 0x08};
    case 13:
        return {CableRegister::Status, 0x10};
    case 12:
        return {CableRegister::Status, 0x20};
    case 10:
        return {CableRegister::Status, 0x40};
    case 11:
        return {CableRegister::Status, 0x80};
    default:
        break;
    }
    return {CableRegister::Status, 0};
}

static_assert(LineOfPin(2) == kProgrammingCable.sck);
static_assert(LineOfPin(3) == kProgrammingCable.reset);
static_assert(LineOfPin(1) == kProgrammingCable.mosi);
static_assert(LineOfPin(10) == kProgrammingCable.miso);

// Power-up takes RESET and SCK down in one write, so both must share a register.
static_assert(kProgrammingCable.sck.reg == kProgrammingCable.reset.reg);
