#include "ProgrammingLink.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {
constexpr unsigned kDecrementsPerUnit = 5500;
constexpr BYTE kProgrammingEnable[4] = {0xAC, 0x53, 0x00, 0x00};
constexpr const CableWiring& kWiring = kProgrammingCable;
}  // namespace

CProgrammingLink::CProgrammingLink(CParallelPort& port, const UINT& nDelayBit, const UINT& nDelayByte)
    : m_port(port), m_nDelayBit(nDelayBit), m_nDelayByte(nDelayByte)
{
}

BYTE CProgrammingLink::Read(CableRegister reg)
{
    switch (reg) {
    case CableRegister::Data:
        return m_port.ReadData();
    case CableRegister::Control:
        return m_port.ReadControl();
    case CableRegister::Status:
        break;
    }
    return m_port.ReadStatus();
}

void CProgrammingLink::Write(CableRegister reg, BYTE byValue)
{
    if (reg == CableRegister::Data)
        m_port.WriteData(byValue);
    else
        m_port.WriteControl(byValue);
}

void CProgrammingLink::SetLines(CableRegister reg, BYTE byMask, bool bHigh)
{
    const BYTE byValue = Read(reg);
    Write(reg, static_cast<BYTE>(bHigh ? byValue | byMask : byValue & ~byMask));
}

void CProgrammingLink::BitDelay()
{
    // The only pacing of the clock: volatile keeps the optimiser from
    // removing or shortening the loop.
    for (UINT nUnit = 0; nUnit < m_nDelayBit; ++nUnit) {
        volatile unsigned nCount = kDecrementsPerUnit;
        while (nCount != 0)
            nCount = nCount - 1;
    }
}

void CProgrammingLink::SckHigh() { SetLines(kWiring.sck.reg, kWiring.sck.byMask, true); }

void CProgrammingLink::SckLow() { SetLines(kWiring.sck.reg, kWiring.sck.byMask, false); }

void CProgrammingLink::ResetHigh() { SetLines(kWiring.reset.reg, kWiring.reset.byMask, true); }

void CProgrammingLink::ResetLow()
{
    SetLines(kWiring.reset.reg, static_cast<BYTE>(kWiring.reset.byMask | kWiring.sck.byMask), false);
}

void CProgrammingLink::MosiHigh() { SetLines(kWiring.mosi.reg, kWiring.mosi.byMask, true); }

void CProgrammingLink::ClockPulse()
{
    SckHigh();
    BitDelay();
    SckLow();
    BitDelay();
}

int CProgrammingLink::SendInstruction(const BYTE byOut[4], BYTE byIn[4])
{
    for (int nByte = 0; nByte < 4; ++nByte) {
        BYTE byReceived = 0;
        for (int nBit = 7; nBit >= 0; --nBit) {
            // MISO is sampled after MOSI is set and before SCK rises: the
            // device shifts on the rising edge.
            SetLines(kWiring.mosi.reg, kWiring.mosi.byMask, ((byOut[nByte] >> nBit) & 1) != 0);
            const bool bMiso = (Read(kWiring.miso.reg) & kWiring.miso.byMask) != 0;
            byReceived = static_cast<BYTE>((byReceived << 1) | (bMiso ? 1 : 0));
            ClockPulse();
        }
        byIn[nByte] = byReceived;
    }
    return 1;
}

int CProgrammingLink::ProgrammingEnable()
{
    // The device echoes the second byte during the third when it is in
    // step; a missed echo costs one clock pulse and another try.
    for (int nAttempt = 0; nAttempt < kEnableAttempts; ++nAttempt) {
        BYTE byResponse[4];
        SendInstruction(kProgrammingEnable, byResponse);
        if (byResponse[2] == kProgrammingEnable[1])
            return 1;
        ClockPulse();
    }
    return 0;
}

CProgrammingLink::EnableResult CProgrammingLink::TryProgrammingEnable()
{
    BYTE byResponse[4];
    SendInstruction(kProgrammingEnable, byResponse);
    if (byResponse[2] == kProgrammingEnable[1])
        return EnableResult::Echoed;
    const bool bAllHigh = byResponse[0] == 0xFF && byResponse[1] == 0xFF && byResponse[2] == 0xFF && byResponse[3] == 0xFF;
    const bool bAllLow = byResponse[0] == 0 && byResponse[1] == 0 && byResponse[2] == 0 && byResponse[3] == 0;
    return bAllHigh ? EnableResult::MisoStuckHigh : bAllLow ? EnableResult::MisoStuckLow : EnableResult::OutOfStep;
}

void CProgrammingLink::WaitMicroseconds(std::uint64_t nMicroseconds)
{
    platform::Machine& machine = platform::CurrentMachine();
    if (nMicroseconds >= 1000)
        machine.Sleep(static_cast<DWORD>(std::min<std::uint64_t>(nMicroseconds / 1000, std::numeric_limits<DWORD>::max())));
    if (nMicroseconds % 1000 != 0)
        machine.DelayMicroseconds(static_cast<DWORD>(nMicroseconds % 1000));
}

void CProgrammingLink::PowerUpFor(std::uint64_t nMicroseconds)
{
    ResetLow();
    WaitMicroseconds(nMicroseconds);
}

void CProgrammingLink::ResetPulse(std::uint64_t nMicroseconds)
{
    // The chip needs RESET high for at least two of its clock cycles.
    constexpr DWORD kResetHighUs = 50;
    ResetHigh();
    platform::CurrentMachine().DelayMicroseconds(kResetHighUs);
    ResetLow();
    WaitMicroseconds(nMicroseconds);
}

void CProgrammingLink::WaitBytes(DWORD dwMilliseconds)
{
    const std::uint64_t nTotal = static_cast<std::uint64_t>(dwMilliseconds) * m_nDelayByte;
    platform::CurrentMachine().Sleep(
        static_cast<DWORD>(std::min<std::uint64_t>(nTotal, std::numeric_limits<DWORD>::max())));
}

void CProgrammingLink::PowerUp()
{
    SckLow();
    WaitBytes(kPowerUpStep);
    ResetLow();
    WaitBytes(kPowerUpStep);
    ResetHigh();
    WaitBytes(kPowerUpStep);
    ResetLow();
    WaitBytes(kPowerUpStep);
}

void CProgrammingLink::PowerDown()
{
    SckHigh();
    MosiHigh();
    ResetHigh();
}
