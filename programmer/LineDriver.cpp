/*
 * Turns line levels into register bits and writes them to the port. The setters hand pin and level
 * pairs to Drive, which gathers them by register, and DriveRegister merges them into the current
 * value, read from the port or from the shadow copies. SetIdle goes past that merge and writes
 * both registers whole.
 */
#include "LineDriver.h"

#include <vector>

CLineDriver::CLineDriver(CParallelPort& port, const CableInfo& cable) : m_port(port), m_cable(cable) {}

void CLineDriver::SetCable(const CableInfo& cable) { m_cable = cable; }

void CLineDriver::SetShadowed(bool bShadowed)
{
    m_bShadowed = bShadowed;
    if (bShadowed) {
        // Loaded at every switch-on, since the copies stand in for the port's reads from here on.
        m_byData = m_port.ReadData();
        m_byControl = m_port.ReadControl();
    }
}

BYTE CLineDriver::Read(CableRegister reg)
{
    switch (reg) {
    case CableRegister::Data:
        return m_bShadowed ? m_byData : m_port.ReadData();
    case CableRegister::Control:
        return m_bShadowed ? m_byControl : m_port.ReadControl();
    case CableRegister::Status:
        break;
    }
    // Status is an input the chip changes, so it is read from the port even when shadowed.
    return m_port.ReadStatus();
}

void CLineDriver::Write(CableRegister reg, BYTE byValue)
{
    if (reg == CableRegister::Data) {
        // The copy is updated in both modes, and before the port, so it holds the last value
        // written through here.
        m_byData = byValue;
        m_port.WriteData(byValue);
    } else {
        m_byControl = byValue;
        m_port.WriteControl(byValue);
    }
}

void CLineDriver::DriveRegister(CableRegister reg, BYTE bySet, BYTE byClear)
{
    const BYTE byBefore = Read(reg);
    // Clearing is applied last, so it wins if a bit is in both masks.
    const BYTE byAfter = static_cast<BYTE>((byBefore | bySet) & ~byClear);
    // Read-modify-write always writes: that is the design's traffic, and
    // it re-asserts a line something else may have disturbed.
    if (!m_bShadowed || byAfter != byBefore)
        Write(reg, byAfter);
}

void CLineDriver::Drive(std::span<const PinLevel> levels)
{
    // Gathering by register changes lines that share one in a single write; otherwise the data
    // register's lines move before the control register's.
    for (CableRegister reg : {CableRegister::Data, CableRegister::Control}) {
        BYTE bySet = 0;
        BYTE byClear = 0;
        bool bTouched = false;
        for (const PinLevel& level : levels) {
            const CableLine line = LineOfPin(level.pin.nPin);
            if (line.reg != reg)
                continue;
            // The bit is set when level and inversion differ: a high line on an inverted pin
            // clears its bit.
            bTouched = true;
            (level.bLineHigh != level.pin.bInverted ? bySet : byClear) |= line.byMask;
        }
        if (bTouched)
            DriveRegister(reg, bySet, byClear);
    }
}

void CLineDriver::Drive(std::initializer_list<PinLevel> levels) { Drive(std::span(levels.begin(), levels.size())); }

void CLineDriver::SetReset(bool bHigh) { Drive({{m_cable.reset, bHigh}}); }

void CLineDriver::SetSck(bool bHigh) { Drive({{m_cable.sck, bHigh}}); }

void CLineDriver::SetMosi(bool bHigh) { Drive({{m_cable.mosi, bHigh}}); }

void CLineDriver::SetSckAndMosi(bool bSckHigh, bool bMosiHigh)
{
    Drive({{m_cable.sck, bSckHigh}, {m_cable.mosi, bMosiHigh}});
}

void CLineDriver::ResetAndSckLow() { Drive({{m_cable.reset, false}, {m_cable.sck, false}}); }

bool CLineDriver::ReadMiso()
{
    const CableLine line = LineOfPin(m_cable.miso.nPin);
    return ((Read(CableRegister::Status) & line.byMask) != 0) != m_cable.miso.bInverted;
}

void CLineDriver::SetBuffer(bool bEnabled)
{
    std::vector<PinLevel> levels;
    // The buffer's enable lines are active low, hence the negation; a cable without any gives an
    // empty list, and nothing is written.
    for (const CablePin& pin : m_cable.buffer)
        levels.push_back({pin, !bEnabled});
    Drive(levels);
}

void CLineDriver::SetPower(bool bOn)
{
    std::vector<PinLevel> levels;
    for (const CablePin& pin : m_cable.power)
        levels.push_back({pin, bOn});
    Drive(levels);
}

void CLineDriver::SetIdle()
{
    const bool bReleased = !SwitchesChip();
    std::vector<PinLevel> levels = {{m_cable.reset, bReleased}, {m_cable.sck, bReleased}, {m_cable.mosi, bReleased}};
    for (const CablePin& pin : m_cable.buffer)
        levels.push_back({pin, true});
    for (const CablePin& pin : m_cable.power)
        levels.push_back({pin, false});
    // Both values start from 0 instead of the port's state, so every bit that no listed line sets
    // ends up low.
    BYTE byData = 0;
    BYTE byControl = 0;
    for (const PinLevel& level : levels) {
        const CableLine line = LineOfPin(level.pin.nPin);
        BYTE& byRegister = line.reg == CableRegister::Data ? byData : byControl;
        if (level.bLineHigh != level.pin.bInverted)
            byRegister |= line.byMask;
    }
    // Written even if unchanged, shadowed or not, which also brings the copies in step.
    Write(CableRegister::Data, byData);
    Write(CableRegister::Control, byControl);
}
