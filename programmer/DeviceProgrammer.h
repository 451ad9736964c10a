// The operations the main window's buttons run: erase, blank check,
// program, verify, the automatic sequence of those four and the lock-bit
// writes.
//
// Each takes the device into programming mode over the link, reads its
// signature and picks its row of the parts table, reports its status texts,
// progress and messages to the sink, and releases the device again on every
// path. The 1024-word part the window was made for keeps its own schedule
// and traffic; every other part runs the table-driven operations with the
// same texts. Results are 1 for success and 0 for failure; LastFailure says
// which failure it was.
//
// The link's cable is the programmer unless another one (a USBasp) is put
// in its place: then every part, the design's too, runs the table-driven
// operations through it, and a connection lost on the way ends the
// operation with the programmer's own account of it.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "Failure.h"
#include "ProgrammingLink.h"
#include "ProgressSink.h"

#include <array>
#include <optional>

class CDeviceProgrammer {
public:
    static constexpr UINT kFlashWords = 1024;
    static constexpr UINT kFlashBytes = 2 * kFlashWords;
    static constexpr UINT kEepromBytes = 128;

    using Failure = ::Failure;

    CDeviceProgrammer(CProgrammingLink& link, CProgressSink& sink);

    // The link's cable from now on.
    void UseCable();
    // Another programmer from now on; null while it cannot be opened, and
    // every operation then fails with NoPort.
    void UseProgrammer(CProgrammer* pProgrammer);
    bool UsesCable() const { return !m_bOtherProgrammer; }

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

    Failure LastFailure() const { return m_failure; }
    // Where the last verify error was found: the address (image index or
    // EEPROM address), the byte read and the byte expected.
    UINT FailedAddress() const { return m_nFailedAddress; }
    BYTE FailedRead() const { return m_byFailedRead; }
    BYTE FailedExpected() const { return m_byFailedExpected; }
    // The part the last operation found.
    const PartInfo& Part() const { return m_pSession->Part(); }

private:
    // Power-up, Programming Enable and the signature; on no answer or an
    // unknown signature, releases the device again and tells the user.
    // False then.
    bool StartProgramming();
    // The data sheet's power-up and the session's clock choice, for a
    // newer part found by the last operation. False: told as a failure.
    bool StartNewerPart();
    // The safe clock the session starts from, and whether it may follow
    // the chip's clock.
    void PrepareClock();
    // The chip stopped answering, or never did: told, false.
    bool ChipLost();
    // An unknown signature: told, false.
    bool UnknownChip();
    // Whether the chip found is the window's own part, which keeps its own
    // schedule; for any other the session stays open for the table-driven
    // operations.
    bool DesignPartFound();
    // The lock bits the window's own part shows by answering its signature
    // as a locked one does; 0: none shown.
    BYTE DesignPartLocks() const;
    // Tells the user the chip is locked: the failure is Locked.
    int TellLocked(BYTE byShown);
    // The table-driven operation's failure, told as the window tells it.
    int Failed(const CChipOperations& operations);
    static CMemoryImage WindowImage(const BYTE* pImage, UINT nLastAddress);
    int ProgramPart(const BYTE* pImage, UINT nLastAddress);
    // The operations, unguarded.
    int BlankChip();
    int ProgramChip(const BYTE* pImage, UINT nLastAddress);
    int VerifyChip(const BYTE* pImage, UINT nLastAddress);
    int FinishPart(bool bOk, const CChipOperations& operations);
    // The port the operation needs is open; otherwise NoPort.
    bool PortReady();
    void StartBar(const char* pszStatus, short nUpper);
    void SetStatusPercent(const char* pszFormat, int nPercent);
    BYTE ReadByte(BYTE byCommand, BYTE byHigh, BYTE byLow);
    int Fail(Failure failure);
    int WriteLockBits(BYTE byLockCommand, int nMode, const char* pszStart, const char* pszDone);
    // Erase; with an image, the rest of Auto too where the part is not the
    // window's own.
    int EraseThen(const BYTE* pImage, UINT nLastAddress);
    int Mismatch(Failure failure, const char* pszMessage, UINT nAddress, BYTE byRead, BYTE byExpected);
    // Runs an operation; a programmer that loses its connection on the way
    // ends it, told, as NotResponding.
    template <typename Operation>
    int Guarded(const Operation& operation);
    std::string NotRespondingText(CProgrammer::EnableResult result) const;

    CProgrammingLink& m_link;
    CProgressSink& m_sink;
    CChipSession m_cableSession;
    std::optional<CChipSession> m_otherSession;
    // The session of the programmer in use: the cable's, or the other's.
    CChipSession* m_pSession = &m_cableSession;
    bool m_bOtherProgrammer = false;
    Failure m_failure = Failure::None;
    // While Auto runs the window's own part's steps after its erase.
    bool m_bJustErased = false;
    UINT m_nFailedAddress = 0;
    BYTE m_byFailedRead = 0;
    BYTE m_byFailedExpected = 0;
};
