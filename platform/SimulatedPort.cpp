/*
 * Keeps the adapter's registers as latches and translates between them and the connector's levels.
 * Writes to data or control go through NotifyOutputs to the attached device, while a status read
 * asks that device for its pins at that moment. DataLinesAreInputs decides for both directions
 * whether the data latch is driven onto the lines.
 */
#include "SimulatedPort.h"

namespace platform {

namespace {
constexpr BYTE kControlInverted = 0x0B;
constexpr BYTE kStatusInverted = 0x80;
constexpr BYTE kDirectionBit = 0x20;
constexpr BYTE kEcrModeMask = 0xE0;
constexpr BYTE kEcrModeSpp = 0x00;
constexpr BYTE kEcrFifoEmpty = 0x01;
constexpr BYTE kEcrFifoFull = 0x02;
}  // namespace

SimulatedPort::SimulatedPort(SimulatedPortKind kind) : m_kind(kind) {}

bool SimulatedPort::Decodes(WORD nOffset) const
{
    if (nOffset <= 2)
        return true;
    if (nOffset == kEppAddressOffset)
        return m_kind == SimulatedPortKind::Epp;
    if (nOffset == kEcrOffset)
        return m_kind == SimulatedPortKind::Ecp;
    return false;
}

bool SimulatedPort::DataLinesAreInputs() const
{
    // An SPP adapter still latches this bit and reads it back, but its data lines stay outputs.
    if ((m_byControl & kDirectionBit) == 0)
        return false;
    switch (m_kind) {
    case SimulatedPortKind::Spp:
        return false;
    case SimulatedPortKind::Ecp:
        // In its standard mode an ECP adapter ignores the direction bit.
        return (m_byEcr & kEcrModeMask) != kEcrModeSpp;
    default:
        return true;
    }
}

BYTE SimulatedPort::In(WORD nOffset)
{
    switch (nOffset) {
    case 0:
        // Input lines that nothing drives float high.
        return DataLinesAreInputs() ? 0xFF : m_byData;
    case 1: {
        const BYTE byPins = m_pDevice != nullptr ? m_pDevice->StatusPins() : kStatusPinsFloating;
        BYTE byLow = 0x06;
        // Only an EPP adapter uses bit 0 as its time-out flag; on the other kinds it reads 1.
        if (m_kind != SimulatedPortKind::Epp || m_bEppTimeout)
            byLow |= 0x01;
        // With all five status lines high, 0xF8 becomes 0x78 by the inversion and reads 0x7F, or
        // 0x7E on an EPP adapter without a time-out.
        return static_cast<BYTE>(((byPins & 0xF8) ^ kStatusInverted) | byLow);
    }
    case 2:
        return m_byControl;
    default:
        break;
    }
    if (nOffset == kEppAddressOffset && m_kind == SimulatedPortKind::Epp) {
        // No EPP peripheral answers the cycle, so it times out; the latch
        // still reads back what was written.
        m_bEppTimeout = true;
        return m_byEppAddress;
    }
    // The FIFO reads as empty whatever was written: 0x36 comes back as 0x35.
    if (nOffset == kEcrOffset && m_kind == SimulatedPortKind::Ecp)
        return static_cast<BYTE>((m_byEcr & ~kEcrFifoFull) | kEcrFifoEmpty);
    return 0xFF;
}

void SimulatedPort::Out(WORD nOffset, BYTE byValue)
{
    switch (nOffset) {
    case 0:
        m_byData = byValue;
        NotifyOutputs();
        return;
    case 1:
        // Writing 1 to bit 0 clears the EPP time-out, as on most chips.
        if (m_kind == SimulatedPortKind::Epp && (byValue & 0x01) != 0)
            m_bEppTimeout = false;
        return;
    case 2:
        m_byControl = byValue;
        NotifyOutputs();
        return;
    default:
        break;
    }
    if (nOffset == kEppAddressOffset && m_kind == SimulatedPortKind::Epp) {
        m_byEppAddress = byValue;
        m_bEppTimeout = true;
    } else if (nOffset == kEcrOffset && m_kind == SimulatedPortKind::Ecp) {
        m_byEcr = byValue;
    }
}

void SimulatedPort::Attach(CableDevice* pDevice)
{
    // The device learns the present levels at once instead of at the next write. It must stay
    // alive until another device or null is attached.
    m_pDevice = pDevice;
    NotifyOutputs();
}

void SimulatedPort::NotifyOutputs()
{
    if (m_pDevice == nullptr)
        return;
    ConnectorOutputs outputs;
    outputs.byData = DataLinesAreInputs() ? 0xFF : m_byData;
    // The power-on latch 0x0C gives 0x07 at the connector. The mask drops the direction bit, which
    // has no pin.
    outputs.byControl = static_cast<BYTE>((m_byControl ^ kControlInverted) & 0x0F);
    m_pDevice->OnOutputsChanged(outputs);
}

}  // namespace platform
