// A programming cable between a simulated port's connector and a chip's
// pins, built from a row of the cable table: each line goes through the
// cable's own inverters, through its buffer (lines reach the chip, and
// MISO comes back, only while every buffer enable is low) and the chip is
// powered from the cable's power pins (only while every one of them is
// high; a cable without power pins leaves the chip on its own supply).
//
// While the buffer is off the chip's lines float: its board's pull-up
// holds RESET high, SCK and MOSI read low, and the port's MISO input floats
// high. So does MISO whenever the chip drives nothing.
#pragma once

#include "CableDevice.h"
#include "Cables.h"
#include "ChipPins.h"

namespace simulator {

class SimulatedCable : public platform::CableDevice {
public:
    SimulatedCable(const CableInfo& cable, ChipPins& chip);

    const CableInfo& Cable() const { return m_cable; }
    bool BufferEnabled() const;
    bool ChipPowered() const;

    // --- CableDevice
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override;
    BYTE StatusPins() override;

private:
    // The line's level at the cable's far end: its pin as the port drives
    // it, through the cable's inverter if it has one.
    bool Line(const CablePin& pin) const;
    ChipLines ChipSide() const;

    CableInfo m_cable;
    ChipPins& m_chip;
    platform::ConnectorOutputs m_outputs;
};

}  // namespace simulator
