// Test driver for the programming cable on the simulated port at 0x378: it
// moves the lines with raw register reads and writes, minding the adapter's
// inversions, and clocks instructions the way the programmer does.
#pragma once

#include "SimulatedMachine.h"

#include <array>

class ProgrammingCable {
public:
    static constexpr WORD kBase = 0x378;
    using Bytes = std::array<BYTE, 4>;

    explicit ProgrammingCable(platform::SimulatedMachine& machine) : m_machine(machine) {}

    void SetSck(bool bHigh) { SetDataBits(0x01, bHigh); }
    void SetReset(bool bHigh) { SetDataBits(0x02, bHigh); }
    // RESET and SCK low in one write, as the programmer does it.
    void ResetAndSckLow() { SetDataBits(0x03, false); }

    void SetMosi(bool bHigh)
    {
        // Control bit 0 is inverted on the way to the Strobe pin.
        const BYTE byControl = m_machine.PortIn(kBase + 2);
        m_machine.PortOut(kBase + 2, static_cast<BYTE>(bHigh ? byControl & ~0x01 : byControl | 0x01));
    }

    bool Miso() { return (m_machine.PortIn(kBase + 1) & 0x40) != 0; }

    void Pulse()
    {
        SetSck(true);
        SetSck(false);
    }

    // Per bit: MOSI set, MISO sampled, SCK up, SCK down.
    Bytes Send(const Bytes& abyOut)
    {
        Bytes abyIn{};
        for (std::size_t i = 0; i < abyOut.size(); ++i) {
            int nAccumulator = 0;
            for (int nBit = 7; nBit >= 0; --nBit) {
                SetMosi(((abyOut[i] >> nBit) & 1) != 0);
                nAccumulator = (nAccumulator << 1) | (Miso() ? 1 : 0);
                Pulse();
            }
            abyIn[i] = static_cast<BYTE>(nAccumulator);
        }
        return abyIn;
    }

    // One positive RESET pulse while SCK is low, then RESET stays low.
    void PowerUp()
    {
        SetSck(false);
        m_machine.Sleep(200);
        ResetAndSckLow();
        m_machine.Sleep(200);
        SetReset(true);
        m_machine.Sleep(200);
        ResetAndSckLow();
        m_machine.Sleep(200);
    }

    void PowerDown()
    {
        SetSck(true);
        SetMosi(true);
        SetReset(true);
    }

    Bytes Enable() { return Send({0xAC, 0x53, 0x00, 0x00}); }
    void Erase() { Send({0xAC, 0x80, 0x00, 0x00}); }

    // Opcode 0x40/0x48 (low/high byte) and a word address.
    void Write(BYTE byOpcode, WORD nWord, BYTE byData)
    {
        Send({byOpcode, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), byData});
    }

    // Opcode 0x20/0x28; the fourth byte of the response.
    BYTE Read(BYTE byOpcode, WORD nWord)
    {
        return Send({byOpcode, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), 0x00})[3];
    }

    // Opcode 0xA0 and a byte address in the third byte; the fourth byte of
    // the response.
    BYTE ReadEeprom(BYTE byAddress) { return Send({0xA0, 0x00, byAddress, 0x00})[3]; }
    void WriteEeprom(BYTE byAddress, BYTE byData) { Send({0xC0, 0x00, byAddress, byData}); }
    BYTE ReadSignature(BYTE byAddress) { return Send({0x30, 0x00, byAddress, 0x00})[3]; }

private:
    void SetDataBits(BYTE byMask, bool bHigh)
    {
        const BYTE byData = m_machine.PortIn(kBase);
        m_machine.PortOut(kBase, static_cast<BYTE>(bHigh ? byData | byMask : byData & ~byMask));
    }

    platform::SimulatedMachine& m_machine;
};
