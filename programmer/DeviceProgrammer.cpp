#include "DeviceProgrammer.h"

#include <cstdio>

namespace {
constexpr BYTE kChipErase[4] = {0xAC, 0x80, 0x00, 0x00};
constexpr BYTE kReadLow = 0x20;
constexpr BYTE kReadHigh = 0x28;
constexpr BYTE kWriteLow = 0x40;
constexpr BYTE kWriteHigh = 0x48;
constexpr BYTE kReadSignature = 0x30;
constexpr BYTE kReadEeprom = 0xA0;
constexpr BYTE kWriteEeprom = 0xC0;
constexpr BYTE kLock1 = 0xE4;
constexpr BYTE kLock2 = 0xE0;
constexpr DWORD kEraseWait = 10;
constexpr DWORD kByteWriteWait = 4;
constexpr DWORD kLockWait = 100;

int ProgressPercent(UINT nIndex, float fScale)
{
    // With nothing past image index 0 the scale would be 0: count the end
    // index as 1 then, so the one word's two bytes read 0% and 100%.
    const double dScale = fScale != 0.0f ? static_cast<double>(fScale) : 0.01;
    return static_cast<int>(nIndex / dScale);
}

int WholePercent(UINT nDone, UINT nTotal) { return nTotal == 0 ? 100 : static_cast<int>(nDone * 100 / nTotal); }
}  // namespace

CDeviceProgrammer::CDeviceProgrammer(CProgrammingLink& link, CProgressSink& sink) : m_link(link), m_sink(sink) {}

int CDeviceProgrammer::Fail(Failure failure)
{
    m_failure = failure;
    return 0;
}

bool CDeviceProgrammer::PortReady()
{
    if (m_link.Port().IsOpen())
        return true;
    Fail(Failure::NoPort);
    return false;
}

bool CDeviceProgrammer::StartProgramming()
{
    m_failure = Failure::None;
    m_link.PowerUp();
    if (m_link.ProgrammingEnable())
        return true;
    m_link.PowerDown();
    m_sink.Message(NotRespondingMessage(m_link.LastEnable(), m_link.Cable().strName));
    Fail(Failure::NotResponding);
    return false;
}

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
    return Fail(failure);
}

int CDeviceProgrammer::Erase()
{
    m_sink.SetStatus("Erase");
    m_sink.SetRange(0, 1);
    m_sink.SetStep(1);
    m_sink.SetPos(0);
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    BYTE byIn[4];
    m_link.SendInstruction(kChipErase, byIn);
    m_sink.StepIt();
    m_link.WaitBytes(kEraseWait);
    m_link.PowerDown();
    m_sink.SetStatus("Erase Ok");
    return 1;
}

int CDeviceProgrammer::Blank()
{
    StartBar("Blank Check", static_cast<short>(kFlashWords));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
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

int CDeviceProgrammer::Program(const BYTE* pImage, UINT nLastAddress)
{
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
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

int CDeviceProgrammer::Verify(const BYTE* pImage, UINT nLastAddress)
{
    StartBar("Verfy Flash", static_cast<short>(nLastAddress + 1));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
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

int CDeviceProgrammer::Auto(const BYTE* pImage, UINT nLastAddress)
{
    if (!Erase())
        return 0;
    if (Blank() != 1 || !Program(pImage, nLastAddress))
        return 0;
    return Verify(pImage, nLastAddress);
}

int CDeviceProgrammer::LockBit1() { return WriteLockBits(kLock1, "Lock 1 Bit", "Lock 1 Bit Ok"); }

int CDeviceProgrammer::LockBit2() { return WriteLockBits(kLock2, "Lock 2 Bit", "Lock 2 Bit Ok"); }

int CDeviceProgrammer::WriteLockBits(BYTE byLockCommand, const char* pszStart, const char* pszDone)
{
    StartBar(pszStart, 1);
    // The lock writes use the port the last operation opened.
    if (!PortReady()) {
        m_sink.NoPortOpen();
        return 0;
    }
    if (!StartProgramming())
        return 0;
    const BYTE byOut[4] = {0xAC, byLockCommand, 0x00, 0x00};
    BYTE byIn[4];
    m_link.SendInstruction(byOut, byIn);
    m_link.WaitBytes(kLockWait);
    m_link.PowerDown();
    m_sink.StepIt();
    m_sink.SetStatus(pszDone);
    return 1;
}

int CDeviceProgrammer::ReadFlash(BYTE* pBuffer, UINT nCount)
{
    const UINT nWords = (nCount + 1) / 2;
    StartBar("Read Flash", static_cast<short>(nWords));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    for (UINT nWord = 0; nWord < nWords; ++nWord) {
        const size_t nLow = size_t{2} * nWord;
        pBuffer[nLow] = ReadByte(kReadLow, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord));
        if (nLow + 1 < nCount)
            pBuffer[nLow + 1] = ReadByte(kReadHigh, static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord));
        SetStatusPercent("Read Flash %d%%", WholePercent(nWord + 1, nWords));
        m_sink.StepIt();
    }
    m_link.PowerDown();
    m_sink.SetStatus("Read Flash Ok");
    return 1;
}

int CDeviceProgrammer::ReadSignature(std::array<BYTE, 3>& signature)
{
    StartBar("Read Signature", static_cast<short>(signature.size()));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    for (size_t nIndex = 0; nIndex < signature.size(); ++nIndex) {
        signature[nIndex] = ReadByte(kReadSignature, 0x00, static_cast<BYTE>(nIndex));
        m_sink.StepIt();
    }
    m_link.PowerDown();
    m_sink.SetStatus("Read Signature Ok");
    return 1;
}

int CDeviceProgrammer::ReadEeprom(BYTE* pBuffer, UINT nCount)
{
    StartBar("Read EEPROM", static_cast<short>(nCount));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        pBuffer[nAddress] = ReadByte(kReadEeprom, 0x00, static_cast<BYTE>(nAddress));
        SetStatusPercent("Read EEPROM %d%%", WholePercent(nAddress + 1, nCount));
        m_sink.StepIt();
    }
    m_link.PowerDown();
    m_sink.SetStatus("Read EEPROM Ok");
    return 1;
}

int CDeviceProgrammer::WriteEeprom(const BYTE* pData, const bool* pbWrite, UINT nCount)
{
    StartBar("Write EEPROM", static_cast<short>(2 * nCount));
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        if (pbWrite[nAddress]) {
            const BYTE byOut[4] = {kWriteEeprom, 0x00, static_cast<BYTE>(nAddress), pData[nAddress]};
            BYTE byIn[4];
            m_link.SendInstruction(byOut, byIn);
            m_link.WaitBytes(kByteWriteWait);
        }
        SetStatusPercent("Write EEPROM %d%%", WholePercent(nAddress + 1, nCount));
        m_sink.StepIt();
    }
    m_sink.SetStatus("Verify EEPROM");
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        if (pbWrite[nAddress]) {
            const BYTE byData = ReadByte(kReadEeprom, 0x00, static_cast<BYTE>(nAddress));
            if (byData != pData[nAddress])
                return Mismatch(Failure::VerifyError, "EEPROM Verify Error", nAddress, byData, pData[nAddress]);
        }
        SetStatusPercent("Verify EEPROM %d%%", WholePercent(nAddress + 1, nCount));
        m_sink.StepIt();
    }
    m_link.PowerDown();
    m_sink.SetStatus("Write EEPROM Ok");
    return 1;
}
