// The serial programming link: drives SCK, RESET and MOSI and samples MISO
// one bit at a time through the open port, paced by a busy-wait delay.
//
// Cable: SCK on data bit 0, RESET on data bit 1, MOSI on control bit 0 and
// MISO on status bit 6, all in pin levels. Every routine reads the register
// it changes and writes it back with only its own bit altered.
#include "QuorixDlg.h"

namespace {
constexpr BYTE kSck = 0x01;
constexpr BYTE kReset = 0x02;
constexpr BYTE kMosi = 0x01;
constexpr BYTE kMiso = 0x40;
constexpr unsigned kDecrementsPerUnit = 5500;
constexpr DWORD kPowerUpStep = 200;
constexpr BYTE kProgrammingEnable[4] = {0xAC, 0x53, 0x00, 0x00};
// The device echoes the second byte of Programming Enable during the third
// when it is in step; a missed echo costs one clock pulse and another try.
constexpr int kEnableAttempts = 32;
}  // namespace

void CQuorixDlg::BitDelay()
{
    // The only pacing of the clock: volatile keeps the optimiser from
    // removing or shortening the loop.
    for (UINT nUnit = 0; nUnit < m_nDelayBit; ++nUnit) {
        volatile unsigned nCount = kDecrementsPerUnit;
        while (nCount != 0)
            nCount = nCount - 1;
    }
}

void CQuorixDlg::SckHigh() { m_port.WriteData(m_port.ReadData() | kSck); }

void CQuorixDlg::SckLow() { m_port.WriteData(m_port.ReadData() & ~kSck); }

void CQuorixDlg::ResetHigh() { m_port.WriteData(m_port.ReadData() | kReset); }

void CQuorixDlg::ResetLow() { m_port.WriteData(m_port.ReadData() & ~(kReset | kSck)); }

void CQuorixDlg::MosiHigh() { m_port.WriteControl(m_port.ReadControl() | kMosi); }

void CQuorixDlg::ClockPulse()
{
    SckHigh();
    BitDelay();
    SckLow();
    BitDelay();
}

int CQuorixDlg::SendInstruction(const BYTE byOut[4], BYTE byIn[4])
{
    for (int nByte = 0; nByte < 4; ++nByte) {
        unsigned nReceived = 0;
        for (int nBit = 7; nBit >= 0; --nBit) {
            const BYTE byBit = (byOut[nByte] >> nBit) & 1;
            m_port.WriteControl(static_cast<BYTE>((m_port.ReadControl() & ~kMosi) | byBit));
            nReceived = (nReceived << 1) | (m_port.ReadStatus() & kMiso);
            ClockPulse();
        }
        byIn[nByte] = static_cast<BYTE>(nReceived >> 6);
    }
    return 1;
}

int CQuorixDlg::ProgrammingEnable()
{
    for (int nAttempt = 0; nAttempt < kEnableAttempts; ++nAttempt) {
        BYTE byResponse[4];
        SendInstruction(kProgrammingEnable, byResponse);
        if (byResponse[2] == kProgrammingEnable[1])
            return 1;
        ClockPulse();
    }
    return 0;
}

void CQuorixDlg::PowerUp()
{
    platform::Machine& machine = platform::CurrentMachine();
    const DWORD dwStep = m_nDelayByte * kPowerUpStep;
    SckLow();
    machine.Sleep(dwStep);
    ResetLow();
    machine.Sleep(dwStep);
    ResetHigh();
    machine.Sleep(dwStep);
    ResetLow();
    machine.Sleep(dwStep);
}

void CQuorixDlg::PowerDown()
{
    SckHigh();
    MosiHigh();
    ResetHigh();
}
