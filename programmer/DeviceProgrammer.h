// The operations on the 1024-word device: erase, blank check, program,
// verify, the automatic sequence of those four and the lock-bit writes that
// the main window's buttons run, and reading the flash, the signature and
// the 128-byte EEPROM and writing the EEPROM for the terminal tool.
//
// Each takes the device into programming mode over the link, reports its
// status texts, progress and messages to the sink, and releases the device
// again on every path. Results are 1 for success and 0 for failure;
// LastFailure says which failure it was.
#pragma once

#include "ProgrammingLink.h"
#include "ProgressSink.h"

#include <array>

class CDeviceProgrammer {
public:
    static constexpr UINT kFlashWords = 1024;
    static constexpr UINT kFlashBytes = 2 * kFlashWords;
    static constexpr UINT kEepromBytes = 128;
    // What the 1024-word part answers to the three signature reads.
    static constexpr std::array<BYTE, 3> kExpectedSignature = {0x1E, 0x91, 0x01};

    enum class Failure { None, NoPort, NotResponding, NotBlank, VerifyError };

    CDeviceProgrammer(CProgrammingLink& link, CProgressSink& sink);

    // The window's operations. Program and verify cover image indices 0 to
    // nLastAddress by whole words.
    int Erase();
    int Blank();
    int Program(const BYTE* pImage, UINT nLastAddress);
    int ProgramFlash(const BYTE* pImage, UINT nLastAddress);
    int Verify(const BYTE* pImage, UINT nLastAddress);
    // Erase, blank check, then program and verify: 1 when all four passed.
    int Auto(const BYTE* pImage, UINT nLastAddress);
    int LockBit1();
    int LockBit2();

    // Flash bytes 0 to nCount - 1 into pBuffer.
    int ReadFlash(BYTE* pBuffer, UINT nCount);
    int ReadSignature(std::array<BYTE, 3>& signature);
    // EEPROM bytes 0 to nCount - 1 into pBuffer.
    int ReadEeprom(BYTE* pBuffer, UINT nCount);
    // Writes the EEPROM bytes whose bWrite flag is set, then reads every
    // one back: 0 with VerifyError when one differs.
    int WriteEeprom(const BYTE* pData, const bool* pbWrite, UINT nCount);

    Failure LastFailure() const { return m_failure; }
    // Where the last verify error was found: the address (image index or
    // EEPROM address), the byte read and the byte expected.
    UINT FailedAddress() const { return m_nFailedAddress; }
    BYTE FailedRead() const { return m_byFailedRead; }
    BYTE FailedExpected() const { return m_byFailedExpected; }

private:
    // Power-up and Programming Enable; on no answer, releases the device
    // again and tells the user. False then.
    bool StartProgramming();
    // The port the operation needs is open; otherwise NoPort.
    bool PortReady();
    void StartBar(const char* pszStatus, short nUpper);
    void SetStatusPercent(const char* pszFormat, int nPercent);
    BYTE ReadByte(BYTE byCommand, BYTE byHigh, BYTE byLow);
    int Fail(Failure failure);
    int WriteLockBits(BYTE byLockCommand, const char* pszStart, const char* pszDone);
    int Mismatch(Failure failure, const char* pszMessage, UINT nAddress, BYTE byRead, BYTE byExpected);

    CProgrammingLink& m_link;
    CProgressSink& m_sink;
    Failure m_failure = Failure::None;
    UINT m_nFailedAddress = 0;
    BYTE m_byFailedRead = 0;
    BYTE m_byFailedExpected = 0;
};
