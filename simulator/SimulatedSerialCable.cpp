/*
 * Turns a serial port's output levels into a chip's RESET, SCK and MOSI whenever they change, and
 * reads its MISO back as one modem input bit.
 */
#include "SimulatedSerialCable.h"

#include "SerialWiring.h"

namespace simulator {

SimulatedSerialCable::SimulatedSerialCable(const CableInfo& cable, ChipPins& chip) : m_cable(cable), m_chip(chip) {}

void SimulatedSerialCable::SetCable(const CableInfo& cable) { m_cable = cable; }

bool SimulatedSerialCable::Line(const CablePin& pin) const
{
    return ((m_nOutputs & ModemLineOfPin(pin.nPin)) != 0) != pin.bInverted;
}

void SimulatedSerialCable::OnOutputsChanged(unsigned nLevels)
{
    m_nOutputs = nLevels;
    ChipLines lines;
    lines.bReset = Line(m_cable.reset);
    lines.bSck = Line(m_cable.sck);
    lines.bMosi = Line(m_cable.mosi);
    m_chip.SetLines(lines);
}

unsigned SimulatedSerialCable::Inputs()
{
    const std::optional<bool> miso = m_chip.Miso();
    // A driven level equal to bInverted is inactive: low on a plain line or high on an inverted
    // one returns 0.
    if (!miso || *miso == m_cable.miso.bInverted)
        return 0;
    return ModemLineOfPin(m_cable.miso.nPin);
}

}  // namespace simulator
