#include "ChipOperations.h"

#include "ChipProtection.h"
#include "Fuses.h"
#include "MemoryReader.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr BYTE kReadLow = 0x20;
constexpr BYTE kHighByte = 0x08;  // added to the flash read, load and write opcodes
constexpr BYTE kLoadLow = 0x40;
constexpr BYTE kWritePage = 0x4C;
constexpr BYTE kReadEeprom = 0xA0;
constexpr auto kFlash = CProgrammer::Memory::Flash;
constexpr auto kEeprom = CProgrammer::Memory::Eeprom;
constexpr BYTE kWriteEeprom = 0xC0;
constexpr BYTE kLoadEepromPage = 0xC1;
constexpr BYTE kWriteEepromPage = 0xC2;
constexpr BYTE kReadLock = 0x58;
constexpr BYTE kReadCalibration = 0x38;
constexpr BYTE kLongOpcode = 0xAC;
constexpr BYTE kWriteLock = 0xE0;

// Instructions carry 16 address bits, so High and Low drop what lies above: 0x12345 gives 0x23 and
// 0x45. For flash the bank selection supplies the rest.
BYTE High(UINT nValue) { return static_cast<BYTE>(nValue >> 8); }
BYTE Low(UINT nValue) { return static_cast<BYTE>(nValue); }
}  // namespace

// Both are held by reference and must outlive this object.
CChipOperations::CChipOperations(CChipSession& session, CProgressSink& sink) : m_session(session), m_sink(sink) {}

bool CChipOperations::Fail(Failure failure, UINT nAddress, BYTE byRead, BYTE byExpected)
{
    // Once an echo went missing, what was read since is the lines' level,
    // not the chip's: a lock, a busy bit or a byte that differs would be
    // told of a chip that said none of it. A chip lost at the last bit of
    // a read still echoed it, so a lock or a byte that differs is told only
    // of a chip that shows its signature again.
    const bool bFromARead = failure == Failure::Locked || failure == Failure::NotBlank ||
                            failure == Failure::VerifyError || failure == Failure::NotErased ||
                            failure == Failure::Busy;
    if (failure != Failure::TooLarge && (m_session.EchoMissed() || (bFromARead && !m_session.StillAnswering())))
        failure = Failure::StoppedAnswering;
    m_failure = {failure, nAddress, byRead, byExpected, {}};
    return false;
}

bool CChipOperations::Refuse(Ability ability, const char* pszStatus)
{
    m_sink.SetStatus(pszStatus);
    m_failure = {Failure::Cannot, 0, 0, 0, CannotText(m_session.Limits(), ability)};
    return false;
}

bool CChipOperations::StillInStep()
{
    // A chip that echoes shows it at every instruction; one that does not
    // is asked for its signature again.
    const bool bInStep = m_session.ChecksEchoes() ? !m_session.EchoMissed() : m_session.StillAnswering();
    return bInStep || Fail(Failure::StoppedAnswering);
}

bool CChipOperations::Unlocked(BYTE byBlocking)
{
    if (!m_session.Limits().bLockBitsApply)
        return true;
    const BYTE byProgrammed = ProgrammedLocks();
    return (byProgrammed & byBlocking) == 0 || Fail(Failure::Locked, 0, byProgrammed);
}

void CChipOperations::StartBar(const char* pszStatus, UINT nUpper)
{
    m_sink.SetStatus(pszStatus);
    m_sink.SetPos(0);
    // The range is passed as a short, so it is cut at 0x7FFF; Progress cuts its positions alike.
    // For 131072 bytes the bar is full at 32767 while the text still counts up to 100%.
    m_sink.SetRange(0, static_cast<short>(std::min<UINT>(nUpper, 0x7FFF)));
    m_sink.SetStep(1);
}

void CChipOperations::Progress(const char* pszFormat, UINT nDone, UINT nTotal)
{
    char szText[64];
    std::snprintf(szText, sizeof szText, pszFormat, nTotal == 0 ? 100 : static_cast<int>(100ULL * nDone / nTotal));
    m_sink.SetStatus(szText);
    // The bar's range stops at 0x7FFF: a larger memory moves it in
    // proportion, so that it is full when the work is, not at an eighth of
    // a 256 KB flash.
    const UINT nPos = nTotal <= 0x7FFF ? nDone : static_cast<UINT>(std::uint64_t{nDone} * 0x7FFF / nTotal);
    m_sink.SetPos(static_cast<int>(std::min<UINT>(nPos, 0x7FFF)));
}

bool CChipOperations::Fits(const CMemoryImage& image)
{
    const UINT nFlashBytes = m_session.Part().FlashBytes();
    return image.Size() <= nFlashBytes || Fail(Failure::TooLarge, nFlashBytes);
}

bool CChipOperations::WithinReach(const CMemoryImage& image)
{
    const ProgrammerLimits& limits = m_session.Limits();
    const UINT nFlashBytes = m_session.Part().FlashBytes();
    const UINT nEnd = FlashWriteEnd(limits, nFlashBytes);
    if (image.Size() <= nEnd)
        return true;
    m_failure = {Failure::OutOfReach, nEnd, 0, 0, ReachText(limits, nFlashBytes)};
    return false;
}

bool CChipOperations::Erase()
{
    if (!Can(m_session.Limits(), Ability::ChipErase))
        return Refuse(Ability::ChipErase, "Erase refused: no chip erase through this programmer");
    m_sink.SetStatus("Erase");
    m_sink.SetRange(0, 1);
    m_sink.SetStep(1);
    m_sink.SetPos(0);
    if (!m_session.ChipErase())
        return Fail(Failure::Busy);
    if (m_session.Part().bRestartsAfterErase)
        m_session.Restart();
    m_sink.StepIt();
    m_sink.SetStatus("Erase Ok");
    return true;
}

bool CChipOperations::Blank(const CMemoryImage* pOnly)
{
    const PartInfo& part = m_session.Part();
    const UINT nPageBytes = part.WritesPages() ? 2 * part.nFlashPageWords : 2;
    const UINT nBytes = FlashWriteEnd(m_session.Limits(), part.FlashBytes());
    // Only the pages the image names a byte in, where it is given: the bar
    // counts those, so that it and any time left drawn from it tell the
    // work there is, not the whole flash.
    std::vector<bool> checked(nBytes / nPageBytes, pOnly == nullptr);
    UINT nTotal = pOnly == nullptr ? nBytes : 0;
    for (std::size_t n = 0; pOnly != nullptr && n < pOnly->Size() && n < nBytes; ++n) {
        if (pOnly->Names(n) && !checked[n / nPageBytes]) {
            checked[n / nPageBytes] = true;
            nTotal += nPageBytes;
        }
    }
    StartBar("Blank Check", nTotal);
    // Reads go no further than the last page the image names.
    const UINT nEnd =
        pOnly == nullptr
            ? nBytes
            : std::min<UINT>(nBytes, static_cast<UINT>((pOnly->Size() + nPageBytes - 1) / nPageBytes * nPageBytes));
    CMemoryReader reader(m_session, kFlash, nEnd);
    if (!Unlocked(kLockBit2))
        return false;
    UINT nDone = 0;
    for (UINT nAddress = 0; nAddress < nBytes; ++nAddress) {
        if (!checked[nAddress / nPageBytes]) {
            nAddress = nAddress - nAddress % nPageBytes + nPageBytes - 1;
            continue;
        }
        const BYTE byData = reader.Read(nAddress);
        if (byData != 0xFF) {
            m_sink.SetStatus("Not Blank");
            return Fail(Failure::NotBlank, nAddress, byData, 0xFF);
        }
        if (++nDone % 64 == 0)
            Progress("Blank Check %d%%", nDone, nTotal);
    }
    // A chip whose MISO floats reads 0xFF, as erased flash does.
    if (!m_session.StillAnswering())
        return Fail(Failure::StoppedAnswering);
    Progress("Blank Check %d%%", nTotal, nTotal);
    m_sink.SetStatus("Blank Ok");
    return true;
}

bool CChipOperations::BlankOutside(const CMemoryImage& image, CMemoryImage& toWrite)
{
    const PartInfo& part = m_session.Part();
    const UINT nPageBytes = part.WritesPages() ? 2 * part.nFlashPageWords : 2;
    const UINT nBytes = FlashWriteEnd(m_session.Limits(), part.FlashBytes());
    StartBar("Blank Check", nBytes);
    const auto Named = [&image, nPageBytes](UINT nPageStart) {
        for (UINT n = nPageStart; n < nPageStart + nPageBytes; ++n) {
            if (image.Names(n))
                return true;
        }
        return false;
    };
    CMemoryReader reader(m_session, kFlash, nBytes);
    UINT nErased = 0;
    for (UINT nPageStart = 0; nPageStart + nPageBytes <= nBytes; nPageStart += nPageBytes) {
        // What the image names is written whole anyway.
        if (Named(nPageStart))
            continue;
        bool bBlank = true;
        for (UINT n = nPageStart; n < nPageStart + nPageBytes && bBlank; ++n)
            bBlank = reader.Read(n) == 0xFF;
        if (!bBlank) {
            for (UINT n = nPageStart; n < nPageStart + nPageBytes; ++n)
                toWrite.Set(n, 0xFF);
            ++nErased;
        }
        Progress("Blank Check %d%%", nPageStart + nPageBytes, nBytes);
    }
    if (!m_session.StillAnswering())
        return Fail(Failure::StoppedAnswering);
    char szText[64];
    std::snprintf(szText, sizeof szText, "Blank Check: %u pages to erase as they are written", nErased);
    m_sink.SetStatus(nErased == 0 ? "Blank Ok" : szText);
    return true;
}

bool CChipOperations::ProgramFlash(const CMemoryImage& image)
{
    const PartInfo& part = m_session.Part();
    if (!Fits(image) || !WithinReach(image))
        return false;
    StartBar("Program Flash", static_cast<UINT>(image.Size()));
    if (!Unlocked(kLockBit1 | kLockBit2))
        return false;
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
    // A page the image holds nothing but erased bytes in is left alone after
    // a chip erase; without one, writing it is what erases it. The last
    // byte to be written is the one data polling watches.
    const bool bErasesPages = !m_session.Limits().bChipErase;
    UINT nWatched = nFirst;
    bool bAnything = false;
    for (UINT n = nFirst; n < nFirst + nPageBytes; ++n) {
        if (image.Names(n) && (bErasesPages || image.bytes[n] != 0xFF)) {
            bAnything = true;
            nWatched = n;
        }
    }
    if (!bAnything)
        return true;
    // Every word of the page is written, the erased ones as 0xFF: whatever a
    // page buffer still holds from before must not reach this page.
    std::vector<BYTE> page(nPageBytes);
    for (UINT nOffset = 0; nOffset < nPageBytes; ++nOffset)
        page[nOffset] = image.Names(nFirst + nOffset) ? image.bytes[nFirst + nOffset] : 0xFF;
    if (m_session.WritePage(kFlash, nFirst, page))
        return true;
    for (UINT nOffset = 0; nOffset < nPageBytes; ++nOffset)
        m_session.Command(static_cast<BYTE>(kLoadLow | ((nOffset & 1) != 0 ? kHighByte : 0)), 0x00, Low(nOffset / 2),
                          page[nOffset]);
    const UINT nPageWord = nFirst / 2;
    m_session.SelectFlashBank(nPageWord);
    m_session.Command(kWritePage, High(nPageWord), Low(nPageWord), 0x00);
    if (part.bPollsReady)
        return m_session.WaitReady(part.nFlashWaitUs) || Fail(Failure::Busy, nFirst);
    // Data polling waits for the value written, but a page written over
    // data never erased ends up holding less (flash bits only clear): a
    // location that no longer reads busy is done, and the verify tells what
    // it holds.
    const BYTE byRead =
        m_session.PollLocation(static_cast<BYTE>(kReadLow | ((nWatched & 1) != 0 ? kHighByte : 0)), High(nWatched / 2),
                               Low(nWatched / 2), image.bytes[nWatched], part.flashBusyReads, part.nFlashWaitUs);
    const bool bDone =
        byRead == image.bytes[nWatched] || std::ranges::find(part.flashBusyReads, byRead) == part.flashBusyReads.end();
    return bDone || Fail(Failure::Busy, nFirst);
}

bool CChipOperations::WriteFlashByte(UINT nAddress, BYTE byValue)
{
    const PartInfo& part = m_session.Part();
    const UINT nWord = nAddress / 2;
    const BYTE byHalf = (nAddress & 1) != 0 ? kHighByte : 0;
    m_session.Command(static_cast<BYTE>(kLoadLow | byHalf), High(nWord), Low(nWord), byValue);
    if (part.bPollsReady)
        return m_session.WaitReady(part.nFlashWaitUs) || Fail(Failure::Busy, nAddress);
    // A byte that does not read back as written is reported where it is,
    // with the very value that was compared; after this session's erase, a
    // bit 0 where the byte wants 1 is one the erase left.
    const BYTE byRead = m_session.PollLocation(static_cast<BYTE>(kReadLow | byHalf), High(nWord), Low(nWord), byValue,
                                               part.flashBusyReads, part.nFlashWaitUs);
    const bool bUnerased = m_session.Erased() && (byValue & ~byRead) != 0;
    return byRead == byValue || Fail(bUnerased ? Failure::NotErased : Failure::VerifyError, nAddress, byRead, byValue);
}

// Stops at the first named byte that differs. Only LB2 matters, since LB1 alone still lets the
// memory be read.
bool CChipOperations::VerifyFlash(const CMemoryImage& image)
{
    StartBar("Verfy Flash", static_cast<UINT>(image.Size()));
    CMemoryReader reader(m_session, kFlash, static_cast<UINT>(image.Size()));
    if (!Unlocked(kLockBit2))
        return false;
    for (UINT nAddress = 0; nAddress < image.Size(); ++nAddress) {
        if (!image.Names(nAddress))
            continue;
        const BYTE byData = reader.Read(nAddress);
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
    // The vector has its full size from the start and keeps it on failure, so only the return
    // value tells whether the contents are a copy.
    bytes.resize(nCount);
    CMemoryReader reader(m_session, kFlash, nCount);
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        bytes[nAddress] = reader.Read(nAddress);
        if (nAddress % 64 == 63) {
            // The echo is looked at once per 64 bytes, so the address reported is where the loss
            // was noticed, not where it happened.
            if (m_session.EchoMissed())
                return Fail(Failure::StoppedAnswering, nAddress);
            Progress("Read Flash %d%%", nAddress + 1, nCount);
        }
    }
    // Catches a chip lost after the last check above, including in a tail shorter than 64 bytes.
    if (!m_session.StillAnswering())
        return Fail(Failure::StoppedAnswering, nCount);
    Progress("Read Flash %d%%", nCount, nCount);
    m_sink.SetStatus("Read Flash Ok");
    return true;
}

bool CChipOperations::ReadEeprom(std::vector<BYTE>& bytes, UINT nCount)
{
    if (!Can(m_session.Limits(), Ability::EepromReads))
        return Refuse(Ability::EepromReads, "Read EEPROM refused: out of this programmer's reach");
    StartBar("Read EEPROM", nCount);
    bytes.resize(nCount);
    CMemoryReader reader(m_session, kEeprom, nCount);
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        bytes[nAddress] = reader.Read(nAddress);
        if (nAddress % 16 == 15) {
            if (m_session.EchoMissed())
                return Fail(Failure::StoppedAnswering, nAddress);
            Progress("Read EEPROM %d%%", nAddress + 1, nCount);
        }
    }
    if (!m_session.StillAnswering())
        return Fail(Failure::StoppedAnswering, nCount);
    Progress("Read EEPROM %d%%", nCount, nCount);
    m_sink.SetStatus("Read EEPROM Ok");
    return true;
}

bool CChipOperations::WriteEeprom(const CMemoryImage& image)
{
    const PartInfo& part = m_session.Part();
    if (image.Size() > part.nEepromBytes)
        return Fail(Failure::TooLarge, part.nEepromBytes);
    if (!Can(m_session.Limits(), Ability::EepromWrites))
        return Refuse(Ability::EepromWrites, "Write EEPROM refused: out of this programmer's reach");
    // What is there already is read first, and the write is read back.
    if (!Can(m_session.Limits(), Ability::EepromReads))
        return Refuse(Ability::EepromReads, "Write EEPROM refused: out of this programmer's reach");
    if (!Unlocked(kLockBit1 | kLockBit2))
        return false;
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
    CMemoryReader reader(m_session, kEeprom, nCount);
    for (UINT nAddress = 0; nAddress < nCount; ++nAddress) {
        if (!image.Names(nAddress))
            continue;
        const BYTE byData = reader.Read(nAddress);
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
    const auto Changes = [&](UINT nAddress) {
        return image.Names(nAddress) && current[nAddress] != image.bytes[nAddress];
    };
    bool bAnything = false;
    // The page as it is to be, for a programmer that writes it whole: the
    // bytes that do not change are written as the EEPROM holds them.
    std::vector<BYTE> page(nEnd - nFirst);
    for (UINT nAddress = nFirst; nAddress < nEnd; ++nAddress) {
        bAnything = bAnything || Changes(nAddress);
        page[nAddress - nFirst] = Changes(nAddress) ? image.bytes[nAddress] : current[nAddress];
    }
    if (!bAnything || m_session.WritePage(kEeprom, nFirst, page))
        return true;
    for (UINT nAddress = nFirst; nAddress < nEnd; ++nAddress) {
        if (Changes(nAddress))
            m_session.Command(kLoadEepromPage, 0x00, Low(nAddress - nFirst), image.bytes[nAddress]);
    }
    m_session.Command(kWriteEepromPage, High(nFirst), Low(nFirst), 0x00);
    return m_session.WaitReady(part.nEepromWaitUs) || Fail(Failure::Busy, nFirst);
}

bool CChipOperations::WriteEepromByte(UINT nAddress, BYTE byValue)
{
    const PartInfo& part = m_session.Part();
    m_session.Command(kWriteEeprom, High(nAddress), Low(nAddress), byValue);
    if (part.bPollsReady)
        return m_session.WaitReady(part.nEepromWaitUs) || Fail(Failure::Busy, nAddress);
    // Reached only on parts without ready polling; the location itself shows when the write is
    // over, and its final read is the verdict.
    const BYTE byRead = m_session.PollLocation(kReadEeprom, High(nAddress), Low(nAddress), byValue,
                                               part.eepromBusyReads, part.nEepromWaitUs);
    return byRead == byValue || Fail(Failure::VerifyError, nAddress, byRead, byValue);
}

bool CChipOperations::WriteLockBits(int nMode)
{
    if (!Can(m_session.Limits(), Ability::LockWrites))
        return Refuse(Ability::LockWrites, "Lock bits refused: not written through this programmer");
    const PartInfo& part = m_session.Part();
    const BYTE byProgram = nMode == 1 ? kLockBit1 : static_cast<BYTE>(kLockBit1 | kLockBit2);
    if (part.lockFormat == LockFormat::InSecondByte) {
        // LB2 in bit 2 and LB1 in bit 1 of the second byte, 0 = program;
        // the AT90S siblings want every other bit 1 (AC 1111 1211), which
        // the AT90S2313 does not care about (AC 111x x21x).
        const BYTE bySecond = static_cast<BYTE>(0xFF & ~(byProgram << 1));
        m_session.Command(kLongOpcode, bySecond, 0x00, 0x00);
    } else {
        m_session.Command(kLongOpcode, kWriteLock, 0x00, static_cast<BYTE>(~byProgram));
    }
    return m_session.WaitReady(part.nFuseWaitUs) || Fail(Failure::Busy);
}

bool CChipOperations::WriteLockByte(BYTE byValue)
{
    if (!Can(m_session.Limits(), Ability::LockWrites))
        return Refuse(Ability::LockWrites, "Lock bits refused: not written through this programmer");
    const PartInfo& part = m_session.Part();
    const BYTE byPresent = LockByteMask(part);
    if (part.lockFormat == LockFormat::InSecondByte) {
        // Only LB1 and LB2, as Lock 1 and Lock 2 write them.
        const auto byProgram = static_cast<BYTE>(~byValue & (kLockBit1 | kLockBit2));
        m_session.Command(kLongOpcode, static_cast<BYTE>(0xFF & ~(byProgram << 1)), 0x00, 0x00);
    } else {
        // The bits the part lacks stay 1, whatever the value says of them.
        m_session.Command(kLongOpcode, kWriteLock, 0x00, static_cast<BYTE>(byValue | ~byPresent));
    }
    if (!m_session.WaitReady(part.nFuseWaitUs))
        return Fail(Failure::Busy);
    if (!part.bLockReadable)
        return true;
    const BYTE byRead = ReadLockBits();
    return ((byRead ^ byValue) & byPresent) == 0 || Fail(Failure::VerifyError, 0, byRead, byValue);
}

BYTE CChipOperations::ReadLockBits() { return m_session.Command(kReadLock, 0x00, 0x00, 0x00); }

BYTE CChipOperations::ProgrammedLocks()
{
    const PartInfo& part = m_session.Part();
    // Without a readable lock byte, 0 means only that the signature did not show the locked
    // answer.
    return part.bLockReadable ? ProgrammedLockBits(part, ReadLockBits())
                              : LockBitsShownBySignature(part, m_session.ReadSignature());
}

bool CChipOperations::EraseKeepsEeprom()
{
    const FuseBit eesave = EesaveBit(m_session.Part());
    // A fuse bit reads 0 when programmed. With EESAVE in bit 3, 0xD1 gives true and 0xD9 false.
    // The answer counts only if StillInStep holds afterwards.
    return eesave.bPresent && ((ReadFuse(eesave.byte) >> eesave.nBit) & 1) == 0;
}

BYTE CChipOperations::ReadFuse(FuseByte byte)
{
    const FuseByteInfo& fuse = m_session.Part().Fuse(byte);
    return m_session.Command(fuse.readCode[0], fuse.readCode[1], 0x00, 0x00);
}

bool CChipOperations::WriteFuse(FuseByte byte, BYTE byValue, BYTE* pbyRead)
{
    if (!Can(m_session.Limits(), Ability::FuseWrites))
        return Refuse(Ability::FuseWrites, "Write fuses refused: not written through this programmer");
    const PartInfo& part = m_session.Part();
    if (!Unlocked(kLockBit1 | kLockBit2))
        return false;
    const FuseByteInfo& fuse = part.Fuse(byte);
    if (fuse.bInSecondByte)
        m_session.Command(kLongOpcode, static_cast<BYTE>(fuse.byWriteCode | (byValue & fuse.byWriteMask)), 0x00, 0x00);
    else
        m_session.Command(kLongOpcode, fuse.byWriteCode, 0x00, byValue);
    if (!m_session.WaitReady(part.nFuseWaitUs))
        return Fail(Failure::Busy);
    // Every bit the part has is compared, those the write cannot carry
    // too (the AT90S parts' SPIEN): asked for otherwise than the chip holds
    // them, they did not take. The bits it lacks read as the part has them
    // (1, or the AT90S lock bits that share the byte).
    const BYTE byRead = ReadFuse(byte);
    if (pbyRead != nullptr)
        *pbyRead = byRead;
    return ((byRead ^ byValue) & ImplementedBits(part, byte)) == 0 ||
           Fail(Failure::VerifyError, static_cast<UINT>(byte), byRead, byValue);
}

BYTE CChipOperations::ReadCalibration(BYTE byAddress)
{
    return m_session.Command(kReadCalibration, 0x00, byAddress, 0x00);
}
