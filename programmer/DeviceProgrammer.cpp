#include "DeviceProgrammer.h"

#include "ChipProtection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {
constexpr BYTE kChipErase[4] = {0xAC, 0x80, 0x00, 0x00};
constexpr BYTE kLock1 = 0xE4;
constexpr BYTE kLock2 = 0xE0;
constexpr DWORD kEraseWait = 10;

// What the window says after an operation a locked chip refused.
std::string LockedMessage(const PartInfo& part, BYTE byProgrammed)
{
    std::string strText = LockedText(part, byProgrammed);
    strText[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strText[0])));
    return strText + ". Erase it first: Erase clears the lock bits along with the flash.";
}

// A table-driven operation's failure, told as the window tells it.
std::string FailureMessage(const CFailureInfo& failure, const PartInfo& part)
{
    char szText[160];
    switch (failure.failure) {
    case Failure::NotBlank:
        return "Not Blank";
    case Failure::VerifyError:
        return "Verify Error";
    case Failure::NotErased:
        std::snprintf(szText, sizeof szText,
                      "Not erased at 0x%04X: the chip erase did not clear this byte (read 0x%02X, expected 0x%02X).",
                      failure.nAddress, failure.byRead, failure.byExpected);
        return szText;
    case Failure::TooLarge:
        std::snprintf(szText, sizeof szText,
                      "The Hex file does not fit the %s: it has %u bytes of flash. Nothing was written.", part.pszName,
                      part.FlashBytes());
        return szText;
    case Failure::Locked:
        return LockedMessage(part, failure.byRead);
    case Failure::StoppedAnswering:
        return "The chip stopped answering: its signature no longer reads back. Check its power, its seat in the "
               "socket, the cable and its MISO line.";
    case Failure::Cannot: {
        std::string strText = failure.strText;
        strText[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strText[0])));
        return strText + " Nothing was changed.";
    }
    case Failure::OutOfReach:
        std::snprintf(szText, sizeof szText, "The Hex file holds data from 0x%04X on, but ", failure.nAddress);
        return szText + failure.strText + ". Nothing was written.";
    default:
        std::snprintf(szText, sizeof szText, "Device busy: the %s did not finish writing in time.", part.pszName);
        return szText;
    }
}

}  // namespace

CDeviceProgrammer::CDeviceProgrammer(CProgrammingLink& link, CProgressSink& sink)
    : m_link(link), m_sink(sink), m_cableSession(link, sink)
{
}

void CDeviceProgrammer::UseCable()
{
    m_otherSession.reset();
    m_pSession = &m_cableSession;
    m_bOtherProgrammer = false;
}

void CDeviceProgrammer::UseProgrammer(CProgrammer* pProgrammer)
{
    m_otherSession.reset();
    m_bOtherProgrammer = true;
    if (pProgrammer == nullptr) {
        m_pSession = &m_cableSession;
        return;
    }
    m_otherSession.emplace(*pProgrammer, m_sink);
    m_pSession = &*m_otherSession;
}

template <typename Operation>
int CDeviceProgrammer::Guarded(const Operation& operation)
{
    m_bStopped = false;
    m_bPartFound = false;
    try {
        return operation();
    } catch (const CStopRequested&) {
        // Asked between two instructions: the one under way is done, and
        // the chip is powered down before anything else reaches it.
        m_pSession->End();
        m_bStopped = true;
        return Fail(Failure::None);
    } catch (const CProgrammerError& error) {
        // The connection is gone: nothing is left to power down through it.
        m_pSession->Release();
        m_sink.Message(std::string("The operation was cut short: ") + error.what());
        return Fail(Failure::NotResponding);
    }
}

std::string CDeviceProgrammer::NotRespondingText(CProgrammer::EnableResult result) const
{
    if (!m_bOtherProgrammer)
        return NotRespondingMessage(result, m_link.Cable());
    const std::string strReason = m_pSession->NotRespondingReason();
    return strReason.empty() ? "Device not responding" : "Device not responding\n" + strReason;
}

int CDeviceProgrammer::Fail(Failure failure)
{
    m_failure = failure;
    return 0;
}

BYTE CDeviceProgrammer::DesignPartLocks() const
{
    // Auto's own erase has just cleared the lock bits: a chip that still
    // answers as a locked one does is busy, not locked.
    return m_bJustErased ? BYTE{0} : LockBitsShownBySignature(m_pSession->Part(), m_pSession->ReadSignature());
}

int CDeviceProgrammer::TellLocked(BYTE byShown)
{
    m_sink.Message(LockedMessage(m_pSession->Part(), byShown));
    return Fail(Failure::Locked);
}

bool CDeviceProgrammer::DesignPartFound()
{
    if (m_bOtherProgrammer || &m_pSession->Part() != &DesignPart())
        return false;
    // The window's own schedule powers the chip down itself.
    m_pSession->Release();
    return true;
}

CMemoryImage CDeviceProgrammer::PartImage(const BYTE* pImage, UINT nLastAddress) const
{
    return m_pPartImage != nullptr ? *m_pPartImage : WindowImage(pImage, nLastAddress);
}

int CDeviceProgrammer::DesignImageMissing()
{
    m_link.PowerDown();
    CFailureInfo failure;
    failure.failure = Failure::TooLarge;
    m_sink.Message(FailureMessage(failure, m_pSession->Part()));
    return Fail(Failure::TooLarge);
}

CMemoryImage CDeviceProgrammer::WindowImage(const BYTE* pImage, UINT nLastAddress)
{
    // The window's image names every byte up to the end index, in whole
    // words, its gaps included.
    CMemoryImage image;
    const UINT nCount = (nLastAddress / 2 + 1) * 2;
    for (UINT n = 0; n < nCount; ++n)
        image.Set(n, pImage[n]);
    return image;
}

int CDeviceProgrammer::Failed(const CChipOperations& operations)
{
    const CFailureInfo& failure = operations.LastFailure();
    const PartInfo& part = m_pSession->Part();
    m_nFailedAddress = failure.nAddress;
    m_byFailedRead = failure.byRead;
    m_byFailedExpected = failure.byExpected;
    m_pSession->End();
    m_sink.Message(FailureMessage(failure, part));
    return Fail(failure.failure);
}

int CDeviceProgrammer::FinishPart(bool bOk, const CChipOperations& operations)
{
    if (!bOk)
        return Failed(operations);
    m_pSession->End();
    return 1;
}

int CDeviceProgrammer::ProgramPart(const BYTE* pImage, UINT nLastAddress)
{
    CChipOperations operations(*m_pSession, m_sink);
    return FinishPart(operations.ProgramFlash(PartImage(pImage, nLastAddress)), operations);
}

int CDeviceProgrammer::Erase()
{
    return Guarded([this] { return EraseThen(nullptr, 0, false); });
}

int CDeviceProgrammer::EraseThen(const BYTE* pImage, UINT nLastAddress, bool bAuto)
{
    m_sink.SetStatus("Erase");
    m_sink.SetRange(0, 1);
    m_sink.SetStep(1);
    m_sink.SetPos(0);
    m_sink.OpenPort();
    if (!PortReady() || !StartProgramming())
        return 0;
    if (!DesignPartFound()) {
        // The rest of Auto runs in the same session, and an image too large
        // for the part stops it before the erase.
        CChipOperations operations(*m_pSession, m_sink);
        if (!bAuto) {
            bool bOk = operations.Erase();
            const bool bKeptEeprom = bOk && operations.EraseKeepsEeprom();
            bOk = bOk && operations.StillInStep();
            if (bOk && bKeptEeprom)
                m_sink.Message(ErasedKeepingEepromText(m_pSession->Part()));
            return FinishPart(bOk, operations);
        }
        return FinishPart(operations.Auto(PartImage(pImage, nLastAddress)), operations);
    }
    // Auto of a file that does not fit the design's buffer: refused before
    // the erase.
    if (bAuto && pImage == nullptr)
        return DesignImageMissing();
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
    return Guarded([this] { return BlankChip(); });
}

int CDeviceProgrammer::Program(const BYTE* pImage, UINT nLastAddress)
{
    return Guarded([=, this] { return ProgramChip(pImage, nLastAddress); });
}

int CDeviceProgrammer::Verify(const BYTE* pImage, UINT nLastAddress)
{
    return Guarded([=, this] { return VerifyChip(pImage, nLastAddress); });
}

int CDeviceProgrammer::Auto(const BYTE* pImage, UINT nLastAddress)
{
    if (!Guarded([=, this] { return EraseThen(pImage, nLastAddress, true); }))
        return 0;
    // Any other part, and any part on another programmer, ran the whole
    // sequence in the erase's session.
    if (m_bOtherProgrammer || &Part() != &DesignPart())
        return 1;
    m_bJustErased = true;
    const int nResult = Blank() == 1 && Program(pImage, nLastAddress) ? Verify(pImage, nLastAddress) : 0;
    m_bJustErased = false;
    return nResult;
}

int CDeviceProgrammer::LockBit1()
{
    return Guarded([this] { return WriteLockBits(kLock1, 1, "Lock 1 Bit", "Lock 1 Bit Ok"); });
}

int CDeviceProgrammer::LockBit2()
{
    return Guarded([this] { return WriteLockBits(kLock2, 2, "Lock 2 Bit", "Lock 2 Bit Ok"); });
}

int CDeviceProgrammer::OnChip(const ChipWork& work)
{
    return Guarded([this, &work] {
        m_sink.OpenPort();
        if (!PortReady() || !StartProgramming())
            return 0;
        // The design's part on the cable was found through its own
        // power-up: the work is the table's, on the table's link.
        if (OwnSchedule() && !UseTableDrivenLink())
            return 0;
        CChipOperations operations(*m_pSession, m_sink);
        switch (work(*m_pSession, operations)) {
        case WorkResult::Done:
            m_pSession->End();
            return 1;
        case WorkResult::Failed:
            return Failed(operations);
        case WorkResult::Told:
            break;
        }
        m_pSession->End();
        return 0;
    });
}
