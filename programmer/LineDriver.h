// A cable's lines on an open parallel port (its DB-25 rows): RESET, SCK and
// MOSI driven, MISO read, the cable's buffer enabled and its power pins
// raised, each by the cable's own pins and inversions.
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

#include "CableDriver.h"
#include "CableWiring.h"
#include "ParallelPort.h"

#include <initializer_list>
#include <span>

class CLineDriver : public CCableDriver {
public:
    CLineDriver(CParallelPort& port, const CableInfo& cable);

    void SetCable(const CableInfo& cable) override;
    const CableInfo& Cable() const override { return m_cable; }

    // Off: read-modify-write. On: the shadows, loaded from the port now.
    void SetShadowed(bool bShadowed) override;
    bool IsShadowed() const override { return m_bShadowed; }

    void SetReset(bool bHigh) override;
    void SetSck(bool bHigh) override;
    void SetMosi(bool bHigh) override;
    // One write where they share a register.
    void SetSckAndMosi(bool bSckHigh, bool bMosiHigh) override;
    void ResetAndSckLow() override;
    bool ReadMiso() override;
    bool UndrivenMisoPin() const override { return true; }
    void SetBuffer(bool bEnabled) override;
    void SetPower(bool bOn) override;
    // Also the data pins driven (not read) and the port's interrupt off.
    // Two writes.
    void SetIdle() override;

private:
    struct PinLevel {
        CablePin pin;
        bool bLineHigh;
    };

    // A span, so that the SCK edges of every bit allocate nothing.
    void Drive(std::span<const PinLevel> levels);
    void Drive(std::initializer_list<PinLevel> levels);
    void DriveRegister(CableRegister reg, BYTE bySet, BYTE byClear);
    BYTE Read(CableRegister reg);
    void Write(CableRegister reg, BYTE byValue);

    CParallelPort& m_port;
    CableInfo m_cable;
    bool m_bShadowed = false;
    BYTE m_byData = 0;
    BYTE m_byControl = 0;
};
