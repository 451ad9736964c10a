// A serial bit-bang cable between a simulated serial port's modem lines and
// a chip's pins, built from a serial row of the cable table: RESET, SCK and
// MOSI from the outputs (TXD as a break, DTR, RTS) through the cable's own
// inverters, MISO back on an input. The cable powers nothing: the chip
// keeps its own supply.
//
// An input nothing drives reads inactive, as an RS-232 receiver's open
// input does: so does MISO whenever the chip drives nothing.
#pragma once

#include "Cables.h"
#include "ChipPins.h"
#include "SimulatedSerialPorts.h"

namespace simulator {

class SimulatedSerialCable : public platform::SimulatedSerialDevice {
public:
    SimulatedSerialCable(const CableInfo& cable, ChipPins& chip);

    // Rewires the cable; the chip's lines follow at the next change.
    void SetCable(const CableInfo& cable);
    const CableInfo& Cable() const { return m_cable; }

    // --- SimulatedSerialDevice
    void OnOutputsChanged(unsigned nLevels) override;
    unsigned Inputs() override;

private:
    bool Line(const CablePin& pin) const;

    CableInfo m_cable;
    ChipPins& m_chip;
    unsigned m_nOutputs = 0;
};

}  // namespace simulator
