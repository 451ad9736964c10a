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
//
// The window's image is the design's buffer, as its HEX loader fills it.
// An image of any size can be given for every other part (UsePartImage);
// where there is none that fits the design's buffer (a null image), the
// design's part is told the file does not fit it. A sink that asks to stop
// ends the operation between two instructions with the chip powered down.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "Failure.h"
#include "ProgrammingLink.h"
#include "ProgressSink.h"

#include <array>
#include <functional>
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

    // What Program, Verify and Auto write to and compare with any part but
    // the design's, from now on; null: the window's image, as the design's
    // part gets it. The image must outlive its use.
    void UsePartImage(const CMemoryImage* pImage) { m_pPartImage = pImage; }

    // The window's operations. Program and verify cover image indices 0 to
    // nLastAddress by whole words; a null pImage fits only parts other than
    // the design's, which get the part image.
    int Erase();
    int Blank();
    int Program(const BYTE* pImage, UINT nLastAddress);
    int ProgramFlash(const BYTE* pImage, UINT nLastAddress);
    int Verify(const BYTE* pImage, UINT nLastAddress);
    // Erase, blank check, then program and verify: 1 when all four passed.
    int Auto(const BYTE* pImage, UINT nLastAddress);
    int LockBit1();
    int LockBit2();
    // Anything else on the chip the programmer finds, the design's part too,
    // in one session through the table-driven operations. The work answers
    // how it ended: Failed, the failure the operations noted is told as the
    // window tells it; Told, the work has told the user itself. 1: Done.
    enum class WorkResult { Done, Failed, Told };
    using ChipWork = std::function<WorkResult(CChipSession& session, CChipOperations& operations)>;
    int OnChip(const ChipWork& work);

    Failure LastFailure() const { return m_failure; }
    // Where the last verify error was found: the address (image index or
    // EEPROM address), the byte read and the byte expected.
    UINT FailedAddress() const { return m_nFailedAddress; }
    BYTE FailedRead() const { return m_byFailedRead; }
    BYTE FailedExpected() const { return m_byFailedExpected; }
    // The part the last operation found.
    const PartInfo& Part() const { return m_pSession->Part(); }
    // Whether the last operation read a signature, and the part it names
    // (Part(); false: no chip answered, or an unknown one).
    bool PartFound() const { return m_bPartFound; }
    const Signature& ReadSignature() const { return m_pSession->ReadSignature(); }
    const SerialClockChoice& Clock() const { return m_pSession->Clock(); }
    // Whether the design's own schedule runs the buttons: the cable, and the
    // design's part found last.
    bool OwnSchedule() const { return !m_bOtherProgrammer && &Part() == &DesignPart(); }
    // Whether the last operation ended because the sink asked to stop.
    bool Stopped() const { return m_bStopped; }

private:
    // Power-up, Programming Enable and the signature; on no answer or an
    // unknown signature, releases the device again and tells the user.
    // False then.
    bool StartProgramming();
    // The data sheet's power-up and the session's clock choice, for a
    // newer part found by the last operation. False: told as a failure.
    bool StartNewerPart();
    // The short bit paced in real time and the clock the chip allows, as
    // the table-driven operations run. False: the chip was lost, told.
    bool UseTableDrivenLink();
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
    // Erase; with bAuto, the rest of Auto too where the part is not the
    // window's own.
    int EraseThen(const BYTE* pImage, UINT nLastAddress, bool bAuto);
    // The image any part but the design's gets.
    CMemoryImage PartImage(const BYTE* pImage, UINT nLastAddress) const;
    // The design's part found with no image in its buffer: told, TooLarge.
    int DesignImageMissing();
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
    bool m_bPartFound = false;
    bool m_bStopped = false;
    const CMemoryImage* m_pPartImage = nullptr;
    UINT m_nFailedAddress = 0;
    BYTE m_byFailedRead = 0;
    BYTE m_byFailedExpected = 0;
};
