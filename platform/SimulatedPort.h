// Register-level model of one parallel port adapter of the simulated machine.
//
// Registers by offset from the base address: +0 data, +1 status, +2 control,
// and depending on the kind, +3 the EPP address register and +0x402 the ECP
// extended control register (ECR). Addresses the adapter does not decode read
// 0xFF and ignore writes, as an empty bus does. The hardware inverts control
// bits 0, 1, 3 and status bit 7 between register and connector; the model does
// the same, so the port layer above must undo it just as on a real adapter.
#pragma once

#include "CableDevice.h"
#include "Types.h"

namespace platform {

enum class SimulatedPortKind {
    Spp,            // output-only data lines
    Bidirectional,  // data lines turn to input while control bit 5 is set
    Epp,            // bidirectional, plus the EPP address register and time-out bit
    Ecp,            // bidirectional in its byte mode, plus the ECR
};

class SimulatedPort {
public:
    static constexpr WORD kEppAddressOffset = 3;
    static constexpr WORD kEcrOffset = 0x402;

    explicit SimulatedPort(SimulatedPortKind kind);

    SimulatedPortKind Kind() const { return m_kind; }

    // Whether the adapter answers at base + nOffset.
    bool Decodes(WORD nOffset) const;
    BYTE In(WORD nOffset);
    void Out(WORD nOffset, BYTE byValue);

    // Hangs a device on the connector (null: nothing). Not owned.
    void Attach(CableDevice* pDevice);

    // Raw register contents, for tests and for setting up a scenario.
    BYTE DataLatch() const { return m_byData; }
    BYTE ControlLatch() const { return m_byControl; }
    BYTE Ecr() const { return m_byEcr; }
    void SetEcr(BYTE byEcr) { m_byEcr = byEcr; }
    bool EppTimeout() const { return m_bEppTimeout; }

private:
    bool DataLinesAreInputs() const;
    void NotifyOutputs();

    SimulatedPortKind m_kind;
    CableDevice* m_pDevice = nullptr;
    BYTE m_byData = 0x00;
    BYTE m_byControl = 0x0C;  // Init high, Select In low after power-on
    BYTE m_byEppAddress = 0x00;
    bool m_bEppTimeout = false;
    BYTE m_byEcr = 0x15;  // standard mode, FIFO empty
};

}  // namespace platform
