// Test driver that moves a simulated chip's own pins (simulator::ChipPins),
// with no cable in between: power, RESET, SCK and MOSI, and MISO sampled
// before each rising edge, the way the programmer clocks its instructions.
// Each SCK phase lasts a set number of microseconds on the machine's clock.
#pragma once

#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <array>

class ChipDriver {
public:
    using Bytes = std::array<BYTE, 4>;

    ChipDriver(simulator::ChipPins& chip, platform::SimulatedMachine& machine) : m_chip(chip), m_machine(machine) {}

    void SetPhaseMicroseconds(DWORD nMicroseconds) { m_nPhaseUs = nMicroseconds; }

    // Power on with RESET and SCK low, then wait as every data sheet asks.
    void PowerUp()
    {
        m_lines = {true, false, false, false};
        m_chip.SetLines(m_lines);
        m_machine.Sleep(20);
    }

    void PowerDown()
    {
        m_lines = {false, true, false, false};
        m_chip.SetLines(m_lines);
    }

    // RESET high: programming mode ends and the chip runs.
    void ReleaseReset()
    {
        m_lines.bReset = true;
        m_chip.SetLines(m_lines);
    }

    // Power cycle: what a user does after changing fuses.
    void Restart()
    {
        ReleaseReset();
        PowerDown();
        PowerUp();
    }

    // Whether the chip drives MISO at all.
    bool DrivesMiso() const { return m_chip.Miso().has_value(); }

    Bytes Send(const Bytes& abyOut)
    {
        Bytes abyIn{};
        for (std::size_t i = 0; i < abyOut.size(); ++i) {
            int nAccumulator = 0;
            for (int nBit = 7; nBit >= 0; --nBit) {
                m_lines.bMosi = ((abyOut[i] >> nBit) & 1) != 0;
                m_chip.SetLines(m_lines);
                // A line nothing drives reads high.
                nAccumulator = (nAccumulator << 1) | (m_chip.Miso().value_or(true) ? 1 : 0);
                SetSck(true);
                SetSck(false);
            }
            abyIn[i] = static_cast<BYTE>(nAccumulator);
        }
        return abyIn;
    }

    bool Enable() { return Send({0xAC, 0x53, 0x00, 0x00})[2] == 0x53; }
    BYTE Answer(const Bytes& abyOut) { return Send(abyOut)[3]; }

private:
    void SetSck(bool bHigh)
    {
        m_machine.DelayMicroseconds(m_nPhaseUs);
        m_lines.bSck = bHigh;
        m_chip.SetLines(m_lines);
    }

    simulator::ChipPins& m_chip;
    platform::SimulatedMachine& m_machine;
    simulator::ChipLines m_lines;
    DWORD m_nPhaseUs = 0;
};
