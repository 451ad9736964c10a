// The pins of a simulated chip in serial programming mode, as whatever
// wiring sits between it and a port sees them: levels at the chip's own
// pins, after any cable, buffer or inverter.
#pragma once

#include <optional>

namespace simulator {

struct ChipLines {
    bool bPowered = true;
    bool bReset = true;  // high: running; low: programming mode
    bool bSck = false;
    bool bMosi = false;
};

class ChipPins {
public:
    virtual ~ChipPins() = default;
    // Called whenever a line may have changed.
    virtual void SetLines(const ChipLines& lines) = 0;
    // The level the chip drives on MISO; nullopt while it drives nothing.
    virtual std::optional<bool> Miso() const = 0;
};

}  // namespace simulator
