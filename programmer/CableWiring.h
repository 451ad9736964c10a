// The programming cable's wiring, written down once: which register bit of
// the parallel port carries which line of the device's serial programming
// interface. Levels are pin levels (1 = high at the connector); the port
// object undoes the adapter's inversions.
//
// The link drives and samples the lines through this table, and the tests
// decode the cable's traffic through it; nothing else repeats the masks.
#pragma once

#include "Types.h"

enum class CableRegister { Data, Control, Status };

struct CableLine {
    CableRegister reg;
    BYTE byMask;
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

// Power-up takes RESET and SCK down in one write, so both must share a register.
static_assert(kProgrammingCable.sck.reg == kProgrammingCable.reset.reg);
