/*
 * Drives a cable's RESET, SCK and MOSI from a serial port's output lines and reads MISO from its
 * inputs. The setters all go through Drive, which merges new levels into a remembered output state
 * and sends one request. A failed request throws CProgrammerError.
 */
#include "SerialLineDriver.h"

#include "Errors.h"
#include "Programmer.h"
#include "SerialWiring.h"

namespace {

// The port's own words name it, what failed and what to do.
[[noreturn]] void PortFailed() { throw CProgrammerError(platform::GetLastErrorDetail()); }

}  // namespace

CSerialLineDriver::CSerialLineDriver(platform::SerialPort& port, const CableInfo& cable) : m_port(port), m_cable(cable)
{
}

void CSerialLineDriver::Drive(std::initializer_list<PinLevel> levels, bool bForce)
{
    unsigned nOutputs = m_nOutputs;
    for (const PinLevel& level : levels) {
        const unsigned nLine = ModemLineOfPin(level.pin.nPin);
        // On an inverted pin, low sets the bit and high clears it; lines not listed keep their
        // state.
        nOutputs = level.bLineHigh != level.pin.bInverted ? nOutputs | nLine : nOutputs & ~nLine;
    }
    if (nOutputs == m_nOutputs && !bForce)
        return;
    if (!m_port.SetOutputs(nOutputs))
        PortFailed();
    // Remembered only after the port took it, so a retry after a failure is not skipped as
    // unchanged.
    m_nOutputs = nOutputs;
}

void CSerialLineDriver::SetReset(bool bHigh) { Drive({{m_cable.reset, bHigh}}); }

void CSerialLineDriver::SetSck(bool bHigh) { Drive({{m_cable.sck, bHigh}}); }

void CSerialLineDriver::SetMosi(bool bHigh) { Drive({{m_cable.mosi, bHigh}}); }

void CSerialLineDriver::SetSckAndMosi(bool bSckHigh, bool bMosiHigh)
{
    Drive({{m_cable.sck, bSckHigh}, {m_cable.mosi, bMosiHigh}});
}

void CSerialLineDriver::ResetAndSckLow() { Drive({{m_cable.reset, false}, {m_cable.sck, false}}); }

bool CSerialLineDriver::ReadMiso()
{
    unsigned nInputs = 0;
    if (!m_port.ReadInputs(nInputs))
        PortFailed();
    return ((nInputs & ModemLineOfPin(m_cable.miso.nPin)) != 0) != m_cable.miso.bInverted;
}

// Forced, so the port is written even when the remembered state already matches.
void CSerialLineDriver::SetIdle() { Drive({{m_cable.reset, true}, {m_cable.sck, true}, {m_cable.mosi, true}}, true); }
