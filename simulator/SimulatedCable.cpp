/*
 * Carries levels both ways between a port connector and a chip's pins. New port outputs are stored
 * in m_outputs and the chip's lines recomputed from them at once; a status read asks the chip for
 * MISO and turns it into the port's pin levels.
 */
#include "SimulatedCable.h"

#include "CableWiring.h"

#include <algorithm>

namespace simulator {

SimulatedCable::SimulatedCable(const CableInfo& cable, ChipPins& chip) : m_cable(cable), m_chip(chip)
{
    m_chip.SetLines(ChipSide());
}

bool SimulatedCable::Line(const CablePin& pin) const
{
    const CableLine line = LineOfPin(pin.nPin);
    const BYTE byPins = line.reg == CableRegister::Data ? m_outputs.byData : m_outputs.byControl;
    // The != acts as an XOR: with bInverted a pin set high gives low at the chip, and a low one
    // gives high.
    return ((byPins & line.byMask) != 0) != pin.bInverted;
}

bool SimulatedCable::BufferEnabled() const
{
    // A cable without buffer pins counts as enabled, as none_of is true for an empty list.
    return std::none_of(m_cable.buffer.begin(), m_cable.buffer.end(),
                        [this](const CablePin& pin) { return Line(pin); });
}

bool SimulatedCable::ChipPowered() const
{
    return std::all_of(m_cable.power.begin(), m_cable.power.end(), [this](const CablePin& pin) { return Line(pin); });
}

ChipLines SimulatedCable::ChipSide() const
{
    ChipLines lines;
    lines.bPowered = ChipPowered();
    if (BufferEnabled()) {
        lines.bReset = Line(m_cable.reset);
        lines.bSck = Line(m_cable.sck);
        lines.bMosi = Line(m_cable.mosi);
    }
    return lines;
}

void SimulatedCable::OnOutputsChanged(const platform::ConnectorOutputs& outputs)
{
    m_outputs = outputs;
    m_chip.SetLines(ChipSide());
}

BYTE SimulatedCable::StatusPins()
{
    const std::optional<bool> miso = BufferEnabled() && ChipPowered() ? m_chip.Miso() : std::nullopt;
    if (!miso)
        return platform::kStatusPinsFloating;
    const CableLine line = LineOfPin(m_cable.miso.nPin);
    const bool bPinHigh = *miso != m_cable.miso.bInverted;
    return static_cast<BYTE>(bPinHigh ? platform::kStatusPinsFloating : platform::kStatusPinsFloating & ~line.byMask);
}

}  // namespace simulator
