// The design part's own schedule on the cable, byte for byte as the window
// has always run it: its blank check, program, verify and lock writes, one
// instruction at a time with the waits and the bar steps the design fixes.
// Every other part goes through the core's table-driven operations instead.
#include "DeviceProgrammer.h"

#include <cstdio>

namespace {
constexpr BYTE kReadLow = 0x20;
constexpr BYTE kReadHigh = 0x28;
constexpr BYTE kWriteLow = 0x40;
constexpr BYTE kWriteHigh = 0x48;
constexpr DWORD kByteWriteWait = 4;
constexpr DWORD kLockWait = 100;

int ProgressPercent(UINT nIndex, float fScale)
{
    // With nothing past image index 0 the scale would be 0: count the end
    // index as 1 then, so the one word's two bytes read 0% and 100%.
    const double dScale = fScale != 0.0f ? static_cast<double>(fScale) : 0.01;
    return static_cast<int>(nIndex / dScale);
}
}  // namespace

void CDeviceProgrammer::StartBar(const char* pszStatus, short nUpper)
{
    m_sink.SetStatus(pszStatus);
    m_sink.SetPos(0);
    m_sink.SetRange(0, nUpper);
    m_sink.SetStep(1);
}

void CDeviceProgrammer::SetStatusPercent(const char* pszFormat, int nPercent)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, nPercent);
    m_sink.SetStatus(szText);
}

BYTE CDeviceProgrammer::ReadByte(BYTE byCommand, BYTE byHigh, BYTE byLow)
{
    const BYTE byOut[4] = {byCommand, byHigh, byLow, 0x00};
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);
    return byIn[3];
}

int CDeviceProgrammer::Mismatch(Failure failure, const char* pszMessage, UINT nAddress, BYTE byRead, BYTE byExpected)
{
    m_nFailedAddress = nAddress;
    m_byFailedRead = byRead;
    m_byFailedExpected = byExpected;
    m_sink.Message(pszMessage);
    m_link.PowerDown();
    Fail(failure);
    // What a locked chip reads is its protection, not its flash.
    const BYTE byShown = DesignPartLocks();
    return byShown != 0 ? TellLocked(byShown) : 0;
}

int CDeviceProgrammer::BlankChip()
{
    StartBar("Blank Check", static_cast<short>(kFlashWords));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    if (!DesignPartFound()) {
        CChipOperations operations(*m_pSession, m_sink);
        return FinishPart(operations.Blank(), operations);
    }
    for (UINT nWord = 0; nWord < kFlashWords; ++nWord) {
        for (BYTE byCommand : {kReadLow, kReadHigh}) {
            const BYTE byData = ReadByte(byCommand, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord));
            if (byData != 0xFF)
                return Mismatch(Failure::NotBlank, "Not Blank", 2 * nWord + (byCommand == kReadHigh ? 1 : 0), byData,
                                0xFF);
        }
        SetStatusPercent("Blank Check %d%%", static_cast<int>(nWord / 11));
        m_sink.StepIt();
    }
    m_link.PowerDown();
    m_sink.SetStatus("Blank Ok");
    return 1;
}

int CDeviceProgrammer::ProgramChip(const BYTE* pImage, UINT nLastAddress)
{
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    if (!DesignPartFound())
        return ProgramPart(pImage, nLastAddress);
    if (pImage == nullptr)
        return DesignImageMissing();
    // A locked chip would ignore every byte, and the window's own schedule
    // reads none back: nothing is sent.
    if (const BYTE byShown = DesignPartLocks(); byShown != 0) {
        m_link.PowerDown();
        return TellLocked(byShown);
    }
    ProgramFlash(pImage, nLastAddress);
    m_link.PowerDown();
    m_sink.SetStatus("Program Flash Ok");
    return 1;
}

int CDeviceProgrammer::ProgramFlash(const BYTE* pImage, UINT nLastAddress)
{
    StartBar("Program Flash", static_cast<short>(nLastAddress));
    const float fScale = static_cast<float>(nLastAddress) / 100.0f;
    UINT nWord = 0;
    UINT i = 0;
    while (i < nLastAddress + 1) {
        for (BYTE byCommand : {kWriteLow, kWriteHigh}) {
            const BYTE byOut[4] = {byCommand, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), pImage[i]};
            BYTE byIn[4];
            m_link.SendInstruction(byOut, byIn);
            m_link.WaitBytes(kByteWriteWait);
            SetStatusPercent("Program Flash %d%%", ProgressPercent(i, fScale));
            m_sink.StepIt();
            ++i;
        }
        ++nWord;
    }
    return 1;
}

int CDeviceProgrammer::VerifyChip(const BYTE* pImage, UINT nLastAddress)
{
    StartBar("Verfy Flash", static_cast<short>(nLastAddress + 1));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    if (!DesignPartFound()) {
        CChipOperations operations(*m_pSession, m_sink);
        // Past the part's flash its reads wrap to the start: compared, they
        // would only say "Verify Error" about a file that cannot match.
        const CMemoryImage image = PartImage(pImage, nLastAddress);
        return FinishPart(operations.Fits(image) && operations.VerifyFlash(image), operations);
    }
    if (pImage == nullptr)
        return DesignImageMissing();
    const float fScale = static_cast<float>(nLastAddress) / 100.0f;
    UINT nWord = 0;
    UINT i = 0;
    while (i < nLastAddress + 1) {
        for (BYTE byCommand : {kReadLow, kReadHigh}) {
            const BYTE byData = ReadByte(byCommand, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord));
            if (byData != pImage[i])
                return Mismatch(Failure::VerifyError, "Verify Error", i, byData, pImage[i]);
            SetStatusPercent("Verify Flash %d%%", ProgressPercent(i, fScale));
            m_sink.StepIt();
            ++i;
        }
        ++nWord;
    }
    m_link.PowerDown();
    m_sink.SetStatus("Verfify Ok");
    return 1;
}

int CDeviceProgrammer::WriteLockBits(BYTE byLockCommand, int nMode, const char* pszStart, const char* pszDone)
{
    StartBar(pszStart, 1);
    // The lock writes use the port the last operation opened; another
    // programmer is opened as for any operation.
    if (m_bOtherProgrammer)
        m_sink.OpenPort();
    if (!PortReady()) {
        if (m_bOtherProgrammer)
            return 0;
        m_sink.NoPortOpen();
        return 0;
    }
    if (!StartProgramming())
        return 0;
    if (!DesignPartFound()) {
        CChipOperations operations(*m_pSession, m_sink);
        if (!operations.WriteLockBits(nMode))
            return Failed(operations);
        m_pSession->End();
        m_sink.StepIt();
        m_sink.SetStatus(pszDone);
        return 1;
    }
    const BYTE byOut[4] = {0xAC, byLockCommand, 0x00, 0x00};
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);
    m_link.WaitBytes(kLockWait);
    m_link.PowerDown();
    m_sink.StepIt();
    m_sink.SetStatus(pszDone);
    return 1;
}
