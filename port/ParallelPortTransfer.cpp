// Byte transfer between two PCs over a cross-over parallel cable.
//
// A byte travels as two nibbles on four data lines, with data bit 3 as the
// handshake line of each end (the sender's strobe, the receiver's
// acknowledge); the cable brings the other end's lines in on status bits 3 to
// 7. Every wait polls without sleeping, and the port's time-out bounds a
// whole byte, not a single wait.
#include "ParallelPort.h"

#include <cassert>

namespace {
constexpr BYTE kHandshakeLine = 0x08;
constexpr BYTE kAckStatus = 0x40;

BYTE LowNibbleLines(BYTE b) { return static_cast<BYTE>((b & 0x07) | ((b & 0x08) << 1)); }

BYTE HighNibbleLines(BYTE b) { return static_cast<BYTE>(((b & 0x70) >> 4) | ((b & 0x80) >> 3)); }

// Status bits 3, 4, 5 and 7 carry nibble bits 0 to 3.
BYTE NibbleOfStatus(BYTE byStatus) { return static_cast<BYTE>(((byStatus >> 3) & 0x07) | ((byStatus >> 4) & 0x08)); }
}  // namespace

BOOL CParallelPort::WaitForAck(bool bLevel, DWORD dwStart, BYTE* pbyStatus)
{
    platform::Machine& machine = platform::CurrentMachine();
    for (;;) {
        const BYTE byStatus = ReadStatus();
        // The deadline is checked before the level, so a read made after it
        // fails even when it shows the awaited level.
        if (machine.GetTickCount() - dwStart > m_dwTimeout)
            return FALSE;
        if (((byStatus & kAckStatus) != 0) == bLevel) {
            if (pbyStatus != nullptr)
                *pbyStatus = byStatus;
            return TRUE;
        }
    }
}

BOOL CParallelPort::SendByte(BYTE b)
{
    assert(IsOpen());
    const BYTE byLow = LowNibbleLines(b);
    const BYTE byHigh = HighNibbleLines(b);
    const DWORD dwStart = platform::CurrentMachine().GetTickCount();
    if (!WaitForAck(true, dwStart))
        return FALSE;
    WriteData(byLow);
    if (!WaitForAck(false, dwStart))
        return FALSE;
    WriteData(byLow | kHandshakeLine);
    if (!WaitForAck(true, dwStart))
        return FALSE;
    WriteData(byHigh);
    if (!WaitForAck(false, dwStart))
        return FALSE;
    WriteData(byHigh | kHandshakeLine);
    return TRUE;
}

BOOL CParallelPort::ReceiveByte(BYTE& b)
{
    assert(IsOpen());
    const DWORD dwStart = platform::CurrentMachine().GetTickCount();
    BYTE byLowStatus = 0;
    BYTE byHighStatus = 0;
    if (!WaitForAck(false, dwStart))
        return FALSE;
    WriteData(0x00);
    if (!WaitForAck(true, dwStart, &byLowStatus))
        return FALSE;
    WriteData(kHandshakeLine);
    if (!WaitForAck(false, dwStart))
        return FALSE;
    WriteData(0x00);
    if (!WaitForAck(true, dwStart, &byHighStatus))
        return FALSE;
    WriteData(kHandshakeLine);
    b = static_cast<BYTE>(NibbleOfStatus(byLowStatus) | (NibbleOfStatus(byHighStatus) << 4));
    return TRUE;
}

BOOL CParallelPort::WriteBytes(const void* pData, DWORD dwLength)
{
    assert(IsOpen());
    assert(pData != nullptr);
    const BYTE* pbyData = static_cast<const BYTE*>(pData);
    for (DWORD i = 0; i < dwLength; ++i) {
        if (!SendByte(pbyData[i]))
            return FALSE;
    }
    return TRUE;
}

BOOL CParallelPort::ReadBytes(void* pData, DWORD dwLength)
{
    assert(IsOpen());
    assert(pData != nullptr);
    BYTE* pbyData = static_cast<BYTE*>(pData);
    for (DWORD i = 0; i < dwLength; ++i) {
        if (!ReceiveByte(pbyData[i]))
            return FALSE;
    }
    return TRUE;
}
