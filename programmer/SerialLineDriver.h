// A cable's lines on an open serial port (its DB-9 rows): RESET, SCK and
// MOSI on the modem outputs (TXD as a break, DTR, RTS), MISO on an input
// (DCD, DSR, CTS or RI), each by the cable's own pins and inversions.
//
// Every modem-line request may be a USB round trip of a millisecond, so the
// outputs' levels live here and are never read back, a change sends only
// the request for what it alters (DTR and RTS share one, the break has its
// own), and changing nothing sends nothing. A port that fails a request
// (an adapter unplugged) ends the session with CProgrammerError.
#pragma once

#include "CableDriver.h"
#include "SerialPort.h"

#include <initializer_list>

class CSerialLineDriver : public CCableDriver {
public:
    CSerialLineDriver(platform::SerialPort& port, const CableInfo& cable);

    void SetCable(const CableInfo& cable) override { m_cable = cable; }
    const CableInfo& Cable() const override { return m_cable; }
    void SetShadowed(bool /*bShadowed*/) override {}
    bool IsShadowed() const override { return true; }

    void SetReset(bool bHigh) override;
    void SetSck(bool bHigh) override;
    void SetMosi(bool bHigh) override;
    void SetSckAndMosi(bool bSckHigh, bool bMosiHigh) override;
    void ResetAndSckLow() override;
    bool ReadMiso() override;
    bool UndrivenMisoPin() const override { return false; }
    // A serial cable has neither.
    void SetBuffer(bool /*bEnabled*/) override {}
    void SetPower(bool /*bOn*/) override {}
    // Every output set, whatever the port held: opening a port raises DTR
    // and RTS.
    void SetIdle() override;

private:
    struct PinLevel {
        CablePin pin;
        bool bLineHigh;
    };

    void Drive(std::initializer_list<PinLevel> levels, bool bForce = false);

    platform::SerialPort& m_port;
    CableInfo m_cable;
    unsigned m_nOutputs = 0;
};
