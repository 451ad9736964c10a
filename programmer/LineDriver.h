// A cable's lines on an open parallel port: RESET, SCK and MOSI driven,
// MISO read, the cable's buffer enabled and its power pins raised, each by
// the cable's own pins and inversions.
//
// The port object already presents every register value as pin levels (it
// undoes the hardware's inversion of Strobe, Auto-feed, Select-in and Busy),
// so here a pin is just a register bit, and a line's level is its pin's
// level unless the cable inverts it.
//
// Two ways to reach the registers. Read-modify-write, the design's way:
// every change reads the register and writes it back with only its own
// lines altered, so nothing else on the port is disturbed. Shadowed, for
// speed: copies of the data and control registers, loaded once, stand in
// for the reads, and a change that leaves a register as it was writes
// nothing.
#pragma once

#include "CableWiring.h"
#include "Cables.h"
#include "ParallelPort.h"

#include <vector>

class CLineDriver {
public:
    CLineDriver(CParallelPort& port, const CableInfo& cable);

    void SetCable(const CableInfo& cable);
    const CableInfo& Cable() const { return m_cable; }
    // The cable switches the chip's lines or power: it has buffer or power
    // pins.
    bool SwitchesChip() const { return !m_cable.buffer.empty() || !m_cable.power.empty(); }

    // Off: read-modify-write. On: the shadows, loaded from the port now.
    void SetShadowed(bool bShadowed);
    bool IsShadowed() const { return m_bShadowed; }

    void SetReset(bool bHigh);
    void SetSck(bool bHigh);
    void SetMosi(bool bHigh);
    // RESET and SCK low together: one write where they share a register.
    void ResetAndSckLow();
    bool ReadMiso();
    // The buffer passes the lines while enabled (all its pins low).
    void SetBuffer(bool bEnabled);
    // The chip is powered while every power pin is high.
    void SetPower(bool bOn);
    // Every pin the port drives set at once, whatever it held: the cable's
    // lines where they rest between sessions (RESET, SCK and MOSI released
    // high on a cable that neither buffers nor powers the chip; low, with
    // the buffer disabled and the power off, on one that does) and every
    // other pin low, the data pins driven (not read) and the port's
    // interrupt off. Two writes.
    void SetIdle();

private:
    struct PinLevel {
        CablePin pin;
        bool bLineHigh;
    };

    void Drive(std::initializer_list<PinLevel> levels);
    void Drive(const std::vector<PinLevel>& levels);
    void DriveRegister(CableRegister reg, BYTE bySet, BYTE byClear);
    BYTE Read(CableRegister reg);
    void Write(CableRegister reg, BYTE byValue);

    CParallelPort& m_port;
    CableInfo m_cable;
    bool m_bShadowed = false;
    BYTE m_byData = 0;
    BYTE m_byControl = 0;
};
