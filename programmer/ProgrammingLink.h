// The serial programming link: drives SCK, RESET and MOSI and samples MISO
// one bit at a time through the open port, paced by a busy-wait delay, and
// frames every exchange as a four-byte instruction.
//
// It keeps no state of its own: the line levels live in the port's
// registers, and every routine reads the register it changes and writes it
// back with only its own lines altered. The two delay factors are read at
// every use, so whoever owns them may change them between operations.
#pragma once

#include "CableWiring.h"
#include "ParallelPort.h"

#include <cstdint>

class CProgrammingLink {
public:
    // Power-up pulses RESET in steps of this many milliseconds per unit of
    // byte delay.
    static constexpr DWORD kPowerUpStep = 200;
    // Attempts at Programming Enable before the device counts as absent.
    static constexpr int kEnableAttempts = 32;

    CProgrammingLink(CParallelPort& port, const UINT& nDelayBit, const UINT& nDelayByte);

    CParallelPort& Port() { return m_port; }

    void BitDelay();
    void SckHigh();
    void SckLow();
    void ResetHigh();
    // RESET and SCK low in one write.
    void ResetLow();
    void MosiHigh();
    void ClockPulse();
    // Four bytes out, most significant bit first, four bytes back; 1.
    int SendInstruction(const BYTE byOut[4], BYTE byIn[4]);
    // 1 once the device echoes the enable instruction, 0 when it never does.
    int ProgrammingEnable();
    void PowerUp();
    void PowerDown();

    // What one Programming Enable frame found.
    enum class EnableResult { Echoed, MisoStuckHigh, MisoStuckLow, OutOfStep };
    // One Programming Enable frame, without any resynchronisation.
    EnableResult TryProgrammingEnable();
    // RESET and SCK low, then nMicroseconds for the chip to come up.
    void PowerUpFor(std::uint64_t nMicroseconds);
    // A positive pulse on RESET, which restarts the chip's framing, then
    // nMicroseconds before the next frame.
    void ResetPulse(std::uint64_t nMicroseconds);
    UINT ByteFactor() const { return m_nDelayByte; }
    // Sleeps the milliseconds and waits out the rest awake.
    static void WaitMicroseconds(std::uint64_t nMicroseconds);

    // Sleeps dwMilliseconds times the byte delay, saturating rather than
    // wrapping for any factor.
    void WaitBytes(DWORD dwMilliseconds);

private:
    BYTE Read(CableRegister reg);
    void Write(CableRegister reg, BYTE byValue);
    void SetLines(CableRegister reg, BYTE byMask, bool bHigh);

    CParallelPort& m_port;
    const UINT& m_nDelayBit;
    const UINT& m_nDelayByte;
};
