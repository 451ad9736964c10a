#include "ChipOperations.h"

#include "Fuses.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr BYTE kReadLow = 0x20;
constexpr BYTE kHighByte = 0x08;  // added to the flash read, load and write opcodes
constexpr BYTE kLoadLow = 0x40;
constexpr BYTE kWritePage = 0x4C;
constexpr BYTE kReadEeprom = 0xA0;
constexpr BYTE kWriteEeprom = 0xC0;
constexpr BYTE kLoadEepromPage = 0xC1;
constexpr BYTE kWriteEepromPage = 0xC2;
constexpr BYTE kReadLock = 0x58;
constexpr BYTE kReadCalibration = 0x38;
constexpr BYTE kLongOpcode = 0xAC;
constexpr BYTE kWriteLock = 0xE0;
constexpr BYTE kLockBit1 = 0x01;
constexpr BYTE kLockBit2 = 0x02;

BYTE High(UINT nValue) { return static_cast<BYTE>(nValue >> 8); }
BYTE Low(UINT nValue) { return static_cast<BYTE>(nValue); }
}  // namespace

CChipOperations::CChipOperations(CChipSession& session, CProgressSink& sink) : m_session(session), m_sink(sink) {}

bool CChipOperations::Fail(Failure failure, UINT nAddress, BYTE byRead, BYTE byExpected)
{
    m_failure = {failure, nAddress, byRead, byExpected};
    return false;
}

void CChipOperations::StartBar(const char* pszStatus, UINT nUpper)
{
    m_sink.SetStatus(pszStatus);
    m_sink.SetPos(0);
    m_sink.SetRange(0, static_cast<short>(std::min<UINT>(nUpper, 0x7FFF)));
    m_sink.SetStep(1);
}

void CChipOperations::Progress(const char* pszFormat, UINT nDone, UINT nTotal)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, nTotal == 0 ? 100 : static_cast<int>(100ULL * nDone / nTotal));
    m_sink.SetStatus(szText);
    m_sink.SetPos(static_cast<int>(std::min<UINT>(nDone, 0x7FFF)));
}

BYTE CChipOperations::ReadFlashByte(UINT nAddress)
{
    const UINT nWord = nAddress / 2;
    return m_session.Command(static_cast<BYTE>(kReadLow | ((nAddress & 1) != 0 ? kHighByte : 0)), High(nWord),
                             Low(nWord), 0x00);
}

BYTE CChipOperations::ReadEepromByte(UINT nAddress)
{
    return m_session.Command(kReadEeprom, High(nAddress), Low(nAddress), 0x00);
}

bool CChipOperations::Fits(const CMemoryImage& image)
{
    const UINT nFlashBytes = m_session.Part().FlashBytes();
    return image.Size() <= nFlashBytes || Fail(Failure::TooLarge, nFlashBytes);
}

bool CChipOperations::Erase()
{
    m_sink.SetStatus("Erase");
    m_sink.SetRange(0, 1);
    m_sink.SetStep(1);
    m_sink.SetPos(0);
    if (!m_session.ChipErase())
        return Fail(Failure::Busy);
    m_sink.StepIt();
    m_sink.SetStatus("Erase Ok");
    return true;
}

bool CChipOperations::Blank(const CMemoryImage* pOnly)
{
    const PartInfo& part = m_session.Part();
    const UINT nPageBytes = part.WritesPages() ? 2 * part.nFlashPageWords : 2;
    const UINT nBytes = part.FlashBytes();
    StartBar("Blank Check", nBytes);
    for (UINT nAddress = 0; nAddress < nBytes; ++nAddress) {
        if (pOnly != nullptr) {
            // Only the pages the image names a byte in.
            const UINT nPageStart = nAddress - nAddress % nPageBytes;
            bool bNamed = false;
            for (UINT n = nPageStart; n < nPageStart + nPageBytes && !bNamed; ++n)
                bNamed = pOnly->Names(n);
            if (!bNamed) {
                nAddress = nPageStart + nPageBytes - 1;
                continue;
            }
        }
        const BYTE byData = ReadFlashByte(nAddress);
        if (byData != 0xFF) {
            m_sink.SetStatus("Not Blank");
            return Fail(Failure::NotBlank, nAddress, byData, 0xFF);
        }
        if (nAddress % 64 == 63)
            Progress("Blank Check %d%%", nAddress + 1, nBytes);
    }
    Progress("Blank Check %d%%", nBytes, nBytes);
    m_sink.SetStatus("Blank Ok");
    return true;
}

bool CChipOperations::ProgramFlash(const CMemoryImage& image)
{
    const PartInfo& part = m_session.Part();
    if (!Fits(image))
        return false;
    StartBar("Program Flash", static_cast<UINT>(image.Size()));
    if (part.WritesPages()) {
        const UINT nPageBytes = 2 * part.nFlashPageWords;
        const UINT nPages = static_cast<UINT>((image.Size() + nPageBytes - 1) / nPageBytes);
        for (UINT nPage = 0; nPage < nPages; ++nPage) {
            if (!WriteFlashPage(image, nPage))
                return false;
            Progress("Program Flash %d%%", (nPage + 1) * nPageBytes, nPages * nPageBytes);
        }
    } else {
        for (UINT nAddress = 0; nAddress < image.Size(); ++nAddress) {
            if (image.Names(nAddress) && image.bytes[nAddress] != 0xFF &&
                !WriteFlashByte(nAddress, image.bytes[nAddress]))
                return false;
            if (nAddress % 64 == 63)
                Progress("Program Flash %d%%", nAddress + 1, static_cast<UINT>(image.Size()));
        }
    }
    Progress("Program Flash %d%%", static_cast<UINT>(image.Size()), static_cast<UINT>(image.Size()));
    m_sink.SetStatus("Program Flash Ok");
    return true;
}

bool CChipOperations::WriteFlashPage(const CMemoryImage& image, UINT nPage)
{
    const PartInfo& part = m_session.Part();
    const UINT nPageBytes = 2 * part.nFlashPageWords;
    const UINT nFirst = nPage * nPageBytes;
    // A page the image holds nothing but erased bytes in is left alone; the
    // last byte to be written is the one data polling watches.
    UINT nWatched = nFirst;
    bool bAnything = false;
    for (UINT n = nFirst; n < nFirst + nPageBytes; ++n) {
        if (image.Names(n) && image.bytes[n] != 0xFF) {
            bAnything = true;
            nWatched = n;
        }
    }
    if (!bAnything)
        return true;
    // Every word of the page is loaded, the erased ones as 0xFF: whatever a
    // page buffer still holds from before must not reach this page.
    for (UINT nOffset = 0; nOffset < part.nFlashPageWords; ++nOffset) {
        for (UINT nHalf = 0; nHalf < 2; ++nHalf) {
            const UINT nAddress = nFirst + 2 * nOffset + nHalf;
            const BYTE byValue = image.Names(nAddress) ? image.bytes[nAddress] : 0xFF;
            m_session.Command(static_cast<BYTE>(kLoadLow | (nHalf != 0 ? kHighByte : 0)), 0x00, Low(nOffset), byValue);
        }
    }
    const UINT nPageWord = nFirst / 2;
    m_session.Command(kWritePage, High(nPageWord), Low(nPageWord), 0x00);
    const bool bReady =
        part.bPollsReady ? m_session.WaitReady(part.nFlashWaitUs)
                         : m_session.PollLocation(static_cast<BYTE>(kReadLow | ((nWatched & 1) != 0 ? kHighByte : 0)),
                                                  High(nWatched / 2), Low(nWatched / 2), image.bytes[nWatched],
                                                  part.flashBusyReads, part.nFlashWaitUs);
    return bReady || Fail(Failure::Busy, nFirst);
}

bool CChipOperations::WriteFlashByte(UINT nAddress, BYTE byValue)
{
    const PartInfo& part = m_session.Part();
    const UINT nWord = nAddress / 2;
    const BYTE byHalf = (nAddress & 1) != 0 ? kHighByte : 0;
    m_session.Command(static_cast<BYTE>(kLoadLow | byHalf), High(nWord), Low(nWord), byValue);
    const bool bReady = part.bPollsReady
                            ? m_session.WaitReady(part.nFlashWaitUs)
                            : m_session.PollLocation(static_cast<BYTE>(kReadLow | byHalf), High(nWord), Low(nWord),
                                                     byValue, part.flashBusyReads, part.nFlashWaitUs);
    // A byte that never read back as written is reported where it is: the
    // chip is done with it, or never will be.
    return bReady || Fail(Failure::VerifyError, nAddress, ReadFlashByte(nAddress), byValue);
}

bool CChipOperations::VerifyFlash(const CMemoryImage& image)
{
    StartBar("Verfy Flash", static_cast<UINT>(image.Size()));
    for (UINT nAddress = 0; nAddress < image.Size(); ++nAddress) {
        if (!image.Names(nAddress))
            continue;
        const BYTE byData = ReadFlashByte(nAddress);
        if (byData != image.bytes[nAddress]) {
            m_sink.SetStatus("Verify Error");
            return Fail(Failure::VerifyError, nAddress, byData, image.bytes[nAddress]);
        }
        if (nAddress % 64 == 63)
            Progress("Verify Flash %d%%", nAddress + 1, static_cast<UINT>(image.Size()));
    }
    Progress("Verify Flash %d%%", static_cast<UINT>(image.Size()), static_cast<UINT>(image.Size()));
    m_sink.SetStatus("Verfify Ok");
    return true;
}

bool CChipOperations::ReadFlash(std::vector<BYTE>& bytes, UINT nCount)
{
    StartBar("Read Flash", nCount);
    bytes.resize(nCount);
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        bytes[nAddress] = ReadFlashByte(nAddress);
        if (nAddress % 64 == 63)
            Progress("Read Flash %d%%", nAddress + 1, nCount);
    }
    Progress("Read Flash %d%%", nCount, nCount);
    m_sink.SetStatus("Read Flash Ok");
    return true;
}

bool CChipOperations::ReadEeprom(std::vector<BYTE>& bytes, UINT nCount)
{
    StartBar("Read EEPROM", nCount);
    bytes.resize(nCount);
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        bytes[nAddress] = ReadEepromByte(nAddress);
        if (nAddress % 16 == 15)
            Progress("Read EEPROM %d%%", nAddress + 1, nCount);
    }
    Progress("Read EEPROM %d%%", nCount, nCount);
    m_sink.SetStatus("Read EEPROM Ok");
    return true;
}

bool CChipOperations::WriteEeprom(const CMemoryImage& image)
{
    const PartInfo& part = m_session.Part();
    if (image.Size() > part.nEepromBytes)
        return Fail(Failure::TooLarge, part.nEepromBytes);
    const UINT nCount = static_cast<UINT>(image.Size());
    // What the EEPROM holds already needs no write: a read costs far less
    // than a write's wait.
    std::vector<BYTE> current;
    ReadEeprom(current, nCount);
    StartBar("Write EEPROM", nCount);
    const UINT nPageBytes = part.nEepromPageBytes != 0 ? part.nEepromPageBytes : 1;
    for (UINT nFirst = 0; nFirst < nCount; nFirst += nPageBytes) {
        const bool bOk = part.nEepromPageBytes != 0 ? WriteEepromPage(image, current, nFirst)
                                                    : !image.Names(nFirst) || current[nFirst] == image.bytes[nFirst] ||
                                                          WriteEepromByte(nFirst, image.bytes[nFirst]);
        if (!bOk)
            return false;
        Progress("Write EEPROM %d%%", std::min(nFirst + nPageBytes, nCount), nCount);
    }
    m_sink.SetStatus("Verify EEPROM");
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        if (!image.Names(nAddress))
            continue;
        const BYTE byData = ReadEepromByte(nAddress);
        if (byData != image.bytes[nAddress])
            return Fail(Failure::VerifyError, nAddress, byData, image.bytes[nAddress]);
    }
    m_sink.SetStatus("Write EEPROM Ok");
    return true;
}

bool CChipOperations::WriteEepromPage(const CMemoryImage& image, const std::vector<BYTE>& current, UINT nFirst)
{
    const PartInfo& part = m_session.Part();
    const UINT nEnd = std::min<UINT>(nFirst + part.nEepromPageBytes, static_cast<UINT>(image.Size()));
    bool bAnything = false;
    for (UINT nAddress = nFirst; nAddress < nEnd; ++nAddress) {
        if (image.Names(nAddress) && current[nAddress] != image.bytes[nAddress]) {
            m_session.Command(kLoadEepromPage, 0x00, Low(nAddress - nFirst), image.bytes[nAddress]);
            bAnything = true;
        }
    }
    if (!bAnything)
        return true;
    m_session.Command(kWriteEepromPage, High(nFirst), Low(nFirst), 0x00);
    return m_session.WaitReady(part.nEepromWaitUs) || Fail(Failure::Busy, nFirst);
}

bool CChipOperations::WriteEepromByte(UINT nAddress, BYTE byValue)
{
    const PartInfo& part = m_session.Part();
    m_session.Command(kWriteEeprom, High(nAddress), Low(nAddress), byValue);
    const bool bReady = part.bPollsReady ? m_session.WaitReady(part.nEepromWaitUs)
                                         : m_session.PollLocation(kReadEeprom, High(nAddress), Low(nAddress), byValue,
                                                                  part.eepromBusyReads, part.nEepromWaitUs);
    return bReady || Fail(Failure::VerifyError, nAddress, ReadEepromByte(nAddress), byValue);
}

bool CChipOperations::WriteLockBits(int nMode)
{
    const PartInfo& part = m_session.Part();
    const BYTE byProgram = nMode == 1 ? kLockBit1 : static_cast<BYTE>(kLockBit1 | kLockBit2);
    if (part.lockFormat == LockFormat::InSecondByte) {
        // LB2 in bit 2 and LB1 in bit 1 of the second byte, 0 = program.
        const BYTE bySecond = static_cast<BYTE>(0xE6 & ~(byProgram << 1));
        m_session.Command(kLongOpcode, bySecond, 0x00, 0x00);
    } else {
        m_session.Command(kLongOpcode, kWriteLock, 0x00, static_cast<BYTE>(~byProgram));
    }
    return m_session.WaitReady(part.nFuseWaitUs) || Fail(Failure::Busy);
}

BYTE CChipOperations::ReadLockBits() { return m_session.Command(kReadLock, 0x00, 0x00, 0x00); }

BYTE CChipOperations::ReadFuse(FuseByte byte)
{
    const FuseByteInfo& fuse = m_session.Part().Fuse(byte);
    return m_session.Command(fuse.readCode[0], fuse.readCode[1], 0x00, 0x00);
}

bool CChipOperations::WriteFuse(FuseByte byte, BYTE byValue)
{
    const PartInfo& part = m_session.Part();
    m_session.Command(kLongOpcode, part.Fuse(byte).byWriteCode, 0x00, byValue);
    if (!m_session.WaitReady(part.nFuseWaitUs))
        return Fail(Failure::Busy);
    const BYTE byRead = ReadFuse(byte);
    return ((byRead ^ byValue) & ImplementedBits(part, byte)) == 0 ||
           Fail(Failure::VerifyError, static_cast<UINT>(byte), byRead, byValue);
}

BYTE CChipOperations::ReadCalibration(BYTE byAddress)
{
    return m_session.Command(kReadCalibration, 0x00, byAddress, 0x00);
}
