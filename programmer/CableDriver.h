// A cable's lines as the bit-banged link drives them, whatever port they
// hang on: RESET, SCK and MOSI driven, MISO read, and the buffer and power
// pins of a cable that has them. Levels are line levels at the cable's far
// end: the cable's inversions, and the port's, are undone below this.
//
// One implementation per kind of port: the parallel port's registers
// (LineDriver.h) and a serial port's modem lines (SerialLineDriver.h).
#pragma once

#include "Cables.h"

class CCableDriver {
public:
    virtual ~CCableDriver() = default;

    virtual void SetCable(const CableInfo& cable) = 0;
    virtual const CableInfo& Cable() const = 0;
    // The cable switches the chip's lines or power: it has buffer or power
    // pins.
    bool SwitchesChip() const { return !Cable().buffer.empty() || !Cable().power.empty(); }

    // Off: every change reads what the port holds and writes it back with
    // only its own lines altered. On: the driver's copies of the outputs,
    // loaded from the port now, stand in for the reads, and a change that
    // alters nothing sends nothing. A port whose outputs cannot be read
    // back is always shadowed.
    virtual void SetShadowed(bool bShadowed) = 0;
    virtual bool IsShadowed() const = 0;

    virtual void SetReset(bool bHigh) = 0;
    virtual void SetSck(bool bHigh) = 0;
    virtual void SetMosi(bool bHigh) = 0;
    // SCK and MOSI together: one request where the port sets both at once.
    virtual void SetSckAndMosi(bool bSckHigh, bool bMosiHigh) = 0;
    // RESET and SCK low together, likewise.
    virtual void ResetAndSckLow() = 0;
    virtual bool ReadMiso() = 0;
    // The level MISO's pin reads while nothing drives it: a parallel port's
    // status inputs are pulled up, a serial port's open inputs read
    // inactive.
    virtual bool UndrivenMisoPin() const = 0;
    // The buffer passes the lines while enabled (all its pins low).
    virtual void SetBuffer(bool bEnabled) = 0;
    // The chip is powered while every power pin is high.
    virtual void SetPower(bool bOn) = 0;
    // Every pin the port drives set at once, whatever it held: the cable's
    // lines where they rest between sessions (RESET, SCK and MOSI released
    // high on a cable that neither buffers nor powers the chip; low, with
    // the buffer disabled and the power off, on one that does) and every
    // other output low.
    virtual void SetIdle() = 0;
};
