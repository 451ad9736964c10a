// The programming cable as the tests see it: the cable's lines decoded from
// the register accesses recorded at a simulated port, through the wiring
// table (kProgrammingCable), so the tests repeat no pin masks; the only
// register knowledge here is the adapter's own inversion of control bits,
// which the port layer undoes and the raw accesses show. Also stand-ins for
// what hangs on the cable: a stuck MISO line, noise on SCK, and a log of
// the lines on the machine's clock. Shared by the core's and the window's
// tests; no Qt.
#pragma once

#include "CableDevice.h"
#include "CableWiring.h"
#include "ProgrammingLink.h"
#include "SimulatedMachine.h"

#include <initializer_list>
#include <optional>
#include <vector>

constexpr WORD kLpt1 = 0x378;
constexpr WORD kLpt2 = 0x278;
// The adapter inverts control bits 0, 1 and 3 between register and pin.
constexpr BYTE kControlInverted = 0x0B;
constexpr int kBitsPerInstruction = 32;
constexpr int kEnableAttempts = CProgrammingLink::kEnableAttempts;
constexpr DWORD kPowerUpStep = CProgrammingLink::kPowerUpStep;

// The four sleeps of a power-up at the given byte delay.
inline std::vector<DWORD> PowerUpSleeps(DWORD dwDelayByte) { return std::vector<DWORD>(4, kPowerUpStep * dwDelayByte); }

// The register offset from the port's base.
constexpr WORD OffsetOf(CableRegister reg)
{
    switch (reg) {
    case CableRegister::Data:
        return 0;
    case CableRegister::Status:
        return 1;
    case CableRegister::Control:
        break;
    }
    return 2;
}

// Register value to pin levels and back: only the control register is
// inverted on the lines the cable uses.
constexpr BYTE PinsFromRegister(CableRegister reg, BYTE byValue)
{
    return reg == CableRegister::Control ? static_cast<BYTE>(byValue ^ kControlInverted) : byValue;
}

constexpr BYTE RegisterFromPins(CableRegister reg, BYTE byPins) { return PinsFromRegister(reg, byPins); }

constexpr BYTE SetLine(BYTE byPins, const CableLine& line, bool bHigh)
{
    return static_cast<BYTE>(bHigh ? byPins | line.byMask : byPins & ~line.byMask);
}

// What the PC drives at the connector, one byte per driven register.
struct DrivenPins {
    BYTE byData = 0;
    BYTE byControl = 0;

    BYTE& Of(CableRegister reg) { return reg == CableRegister::Data ? byData : byControl; }
    BYTE Of(CableRegister reg) const { return reg == CableRegister::Data ? byData : byControl; }
    bool High(const CableLine& line) const { return (Of(line.reg) & line.byMask) != 0; }
    DrivenPins With(const CableLine& line, bool bHigh) const
    {
        DrivenPins pins = *this;
        pins.Of(line.reg) = SetLine(pins.Of(line.reg), line, bHigh);
        return pins;
    }
    bool operator==(const DrivenPins&) const = default;
};

inline DrivenPins PinsOf(const platform::ConnectorOutputs& outputs) { return {outputs.byData, outputs.byControl}; }

inline platform::ConnectorOutputs OutputsOf(const DrivenPins& pins)
{
    platform::ConnectorOutputs outputs;
    outputs.byData = pins.byData;
    outputs.byControl = pins.byControl;
    return outputs;
}

// What the cable's lines did, read back from the register accesses made at
// one port: the MOSI level at every clock pulse given while RESET was low.
// A pulse is a rising SCK edge followed by a falling one; power-down's
// rising edge, which RESET's rise follows, is none.
struct DecodedLines {
    std::vector<int> clockedBits;
    int nRisingEdges = 0;
    int nFallingEdges = 0;
};

// The cable register an access at nAddress reached, if it reached one.
inline std::optional<CableRegister> CableRegisterAt(WORD nAddress, WORD nBase)
{
    if (nAddress == nBase + OffsetOf(CableRegister::Control))
        return CableRegister::Control;
    if (nAddress == nBase + OffsetOf(CableRegister::Data))
        return CableRegister::Data;
    return std::nullopt;
}

// Counts the SCK edge, if any, between two states of the driven pins. A
// rising edge while RESET is low leaves MOSI's level in nPendingBit; the
// falling edge that completes that pulse, RESET still low, records it.
inline void RecordSckEdge(const DrivenPins& before, const DrivenPins& after, int& nPendingBit, DecodedLines& lines)
{
    const CableWiring& wiring = kProgrammingCable;
    const bool bResetLow = !after.High(wiring.reset);
    if (!before.High(wiring.sck) && after.High(wiring.sck)) {
        ++lines.nRisingEdges;
        nPendingBit = bResetLow ? (after.High(wiring.mosi) ? 1 : 0) : -1;
    } else if (before.High(wiring.sck) && !after.High(wiring.sck)) {
        ++lines.nFallingEdges;
        if (nPendingBit >= 0 && bResetLow)
            lines.clockedBits.push_back(nPendingBit);
        nPendingBit = -1;
    }
}

inline DecodedLines DecodeLines(const std::vector<platform::PortAccess>& accesses, WORD nBase)
{
    const CableWiring& wiring = kProgrammingCable;
    DecodedLines lines;
    DrivenPins pins;
    bool bSckKnown = false;
    int nPendingBit = -1;
    for (const platform::PortAccess& access : accesses) {
        const std::optional<CableRegister> reg = CableRegisterAt(access.nAddress, nBase);
        if (!reg)
            continue;
        const DrivenPins before = pins;
        pins.Of(*reg) = PinsFromRegister(*reg, access.byValue);
        if (*reg != wiring.sck.reg)
            continue;
        if (access.bWrite && bSckKnown)
            RecordSckEdge(before, pins, nPendingBit, lines);
        bSckKnown = true;
    }
    return lines;
}

// The bits of the given bytes, most significant first.
inline std::vector<int> BitsOf(std::initializer_list<BYTE> bytes)
{
    std::vector<int> bits;
    for (BYTE by : bytes) {
        for (int nBit = 7; nBit >= 0; --nBit)
            bits.push_back((by >> nBit) & 1);
    }
    return bits;
}

inline void Append(std::vector<int>& bits, const std::vector<int>& more)
{
    bits.insert(bits.end(), more.begin(), more.end());
}

// The clocked bits of nAttempts Programming Enable attempts: the first
// one's frame, then the stepped frame, each behind one more SCK pulse (MOSI
// low) where MISO moved during the attempt before it, behind a RESET pulse,
// which clocks nothing, where it did not.
inline std::vector<int> EnableAttemptBits(int nAttempts, bool bMisoMoved)
{
    const BYTE* pbyStepped = CProgrammingLink::kSteppedEnable;
    std::vector<int> bits = BitsOf({0xAC, 0x53, 0x00, 0x00});
    for (int n = 1; n < nAttempts; ++n) {
        if (bMisoMoved)
            bits.push_back(0);
        Append(bits, BitsOf({pbyStepped[0], pbyStepped[1], pbyStepped[2], pbyStepped[3]}));
    }
    return bits;
}

// How every operation starts once the device is powered up: Programming
// Enable, then the three signature reads that pick the part.
inline std::vector<int> EnableAndSignatureBits()
{
    std::vector<int> bits = BitsOf({0xAC, 0x53, 0x00, 0x00});
    for (BYTE byIndex = 0; byIndex < 3; ++byIndex)
        Append(bits, BitsOf({0x30, 0x00, byIndex, 0x00}));
    return bits;
}

// A cable whose MISO line sits at one level whatever the PC does.
class FixedMisoCable : public platform::CableDevice {
public:
    explicit FixedMisoCable(bool bHigh) : m_bHigh(bHigh) {}
    void OnOutputsChanged(const platform::ConnectorOutputs& /*outputs*/) override {}
    BYTE StatusPins() override
    {
        static_assert(kProgrammingCable.miso.reg == CableRegister::Status);
        return SetLine(platform::kStatusPinsFloating, kProgrammingCable.miso, m_bHigh);
    }

private:
    bool m_bHigh;
};

// Noise on SCK just before the first attempt: as the PC first raises SCK
// while RESET is low, the device sees stray clock pulses before that edge,
// so its frames no longer start where the PC's instructions do.
class StrayPulseCable : public platform::CableDevice {
public:
    StrayPulseCable(platform::CableDevice& device, int nStrayPulses) : m_device(device), m_nStrayPulses(nStrayPulses) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        const DrivenPins pins = PinsOf(outputs);
        const bool bSckHigh = pins.High(kProgrammingCable.sck);
        if (bSckHigh && !m_bSckHigh && !pins.High(kProgrammingCable.reset)) {
            for (; m_nStrayPulses > 0; --m_nStrayPulses) {
                m_device.OnOutputsChanged(outputs);
                m_device.OnOutputsChanged(OutputsOf(pins.With(kProgrammingCable.sck, false)));
            }
        }
        m_bSckHigh = bSckHigh;
        m_device.OnOutputsChanged(outputs);
    }

    BYTE StatusPins() override { return m_device.StatusPins(); }

private:
    platform::CableDevice& m_device;
    int m_nStrayPulses;
    bool m_bSckHigh = false;
};

// Passes everything on to the device and logs, on the machine's clock,
// every change of the lines the PC drives.
class LineLog : public platform::CableDevice {
public:
    struct Change {
        DWORD dwTime;
        DrivenPins pins;
        bool operator==(const Change&) const = default;
    };

    LineLog(platform::CableDevice& device, platform::SimulatedMachine& machine) : m_device(device), m_machine(machine)
    {
    }

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_changes.push_back({m_machine.Now(), PinsOf(outputs)});
        m_device.OnOutputsChanged(outputs);
    }

    BYTE StatusPins() override { return m_device.StatusPins(); }

    const std::vector<Change>& Changes() const { return m_changes; }

    // When RESET last rose: the moment the device was last released.
    DWORD ReleasedAt() const
    {
        const CableLine& reset = kProgrammingCable.reset;
        for (size_t n = m_changes.size(); n-- > 1;) {
            if (m_changes[n].pins.High(reset) && !m_changes[n - 1].pins.High(reset))
                return m_changes[n].dwTime;
        }
        return 0;
    }

    // When SCK last fell while RESET was low: the end of the last clock
    // pulse the device took in.
    DWORD LastClockAt() const
    {
        const CableLine& sck = kProgrammingCable.sck;
        for (size_t n = m_changes.size(); n-- > 1;) {
            const bool bFell = m_changes[n - 1].pins.High(sck) && !m_changes[n].pins.High(sck);
            if (bFell && !m_changes[n].pins.High(kProgrammingCable.reset))
                return m_changes[n].dwTime;
        }
        return 0;
    }

private:
    platform::CableDevice& m_device;
    platform::SimulatedMachine& m_machine;
    std::vector<Change> m_changes;
};
