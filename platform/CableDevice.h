// Whatever hangs on the cable of a simulated parallel port: a target device,
// a cross-over cable to another port, or nothing.
//
// Levels are pin levels at the 25-pin connector (1 = high), never register
// values: the simulated port applies the hardware's inversions itself.
#pragma once

#include "Types.h"

namespace platform {

struct ConnectorOutputs {
    // Pins 2 to 9 (D0 to D7) as bits 0 to 7.
    BYTE byData = 0;
    // In control-register bit positions: bit 0 Strobe (pin 1), bit 1 Auto
    // Feed (pin 14), bit 2 Init (pin 16), bit 3 Select In (pin 17).
    BYTE byControl = 0;
};

class CableDevice {
public:
    virtual ~CableDevice() = default;

    // The PC changed a line it drives; called after every data or control
    // register write.
    virtual void OnOutputsChanged(const ConnectorOutputs& outputs) = 0;

    // The levels on the five status inputs in status-register bit positions:
    // bit 3 Error (pin 15), bit 4 Select (pin 13), bit 5 Paper Out (pin 12),
    // bit 6 Ack (pin 10), bit 7 Busy (pin 11). Bits 0 to 2 are ignored. A line
    // nothing drives reads high.
    virtual BYTE StatusPins() = 0;
};

// Status inputs of an empty connector: every line pulled up.
constexpr BYTE kStatusPinsFloating = 0xF8;

}  // namespace platform
