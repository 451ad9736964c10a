// The operations on any part of the table within one session: the one
// page-mode and the one byte-mode way of writing flash, EEPROM writes,
// reads, lock bits and fuses. Everything a part does differently comes
// from its row.
//
// Progress goes to the sink with the window's status texts, so the bar
// reads the same whatever the part. Writes skip what an erased chip already
// holds; reads and compares cover only what an image names.
#pragma once

#include "ChipSession.h"
#include "Failure.h"
#include "MemoryImage.h"

#include <vector>

class CChipOperations {
public:
    CChipOperations(CChipSession& session, CProgressSink& sink);

    // Whether the image fits the part's flash; TooLarge when it does not.
    bool Fits(const CMemoryImage& image);
    bool Erase();
    // The whole flash, or (pOnly) the pages that image names bytes in.
    bool Blank(const CMemoryImage* pOnly = nullptr);
    // Writes every named byte that is not 0xFF: an erased chip holds those
    // already, and writing 1 cannot set a flash bit anyway.
    bool ProgramFlash(const CMemoryImage& image);
    bool VerifyFlash(const CMemoryImage& image);
    // Erase, blank check, program and verify in one session, reading each
    // byte of the image's pages once: the verify after the erase proves the
    // erase of every page it writes (a bit the erase left 0 where the image
    // wants 1 fails as NotErased), so the blank check reads only the pages
    // the program skips as erased. False as the failed step says.
    bool Auto(const CMemoryImage& image);
    // False with StoppedAnswering when the chip stopped answering before
    // its signature was read back at the end: the bytes are no copy then.
    bool ReadFlash(std::vector<BYTE>& bytes, UINT nCount);
    bool ReadEeprom(std::vector<BYTE>& bytes, UINT nCount);
    // Writes the named bytes that differ from what the EEPROM holds, then
    // reads every named byte back.
    bool WriteEeprom(const CMemoryImage& image);
    // Mode 1: LB1; mode 2: LB1 and LB2, with the part's own instruction.
    bool WriteLockBits(int nMode);
    // Programs the lock bits that are 0 in byValue (a lock bit is cleared
    // by a chip erase only), then reads the lock byte back where the part
    // allows it: false with VerifyError when the bits it has differ.
    bool WriteLockByte(BYTE byValue);
    BYTE ReadLockBits();
    // The lock bits the chip shows programmed (1 = programmed, LB1 bit 0):
    // read back where the part allows it, else told by its signature answer.
    BYTE ProgrammedLocks();
    // Whether a chip erase keeps the EEPROM: EESAVE programmed.
    bool EraseKeepsEeprom();
    // False, failing with StoppedAnswering, once an instruction's echo went
    // missing or, on a chip that gives no echo, its signature no longer
    // reads back: what was read since (a fuse) tells nothing.
    bool StillInStep();
    BYTE ReadFuse(FuseByte byte);
    // Writes and reads back (*pbyRead: what the chip holds then); false
    // with VerifyError when a bit did not take.
    bool WriteFuse(FuseByte byte, BYTE byValue, BYTE* pbyRead = nullptr);
    BYTE ReadCalibration(BYTE byAddress);

    const CFailureInfo& LastFailure() const { return m_failure; }

private:
    void StartBar(const char* pszStatus, UINT nUpper);
    void Progress(const char* pszFormat, UINT nDone, UINT nTotal);
    bool WriteFlashPage(const CMemoryImage& image, UINT nPage);
    // The flash in units of a page (two bytes on a part that writes bytes)
    // over the image: whether ProgramFlash writes each, for Auto.
    UINT AutoUnitBytes() const;
    std::vector<bool> UnitsWritten(const CMemoryImage& image) const;
    // Auto's blank check of the units not written, and its verify of those
    // written, every byte of them: the image's where it names one, else
    // erased.
    bool BlankUnwritten(const std::vector<bool>& written);
    bool VerifyWritten(const CMemoryImage& image, const std::vector<bool>& written);
    bool WriteFlashByte(UINT nAddress, BYTE byValue);
    bool WriteEepromPage(const CMemoryImage& image, const std::vector<BYTE>& current, UINT nFirst);
    bool WriteEepromByte(UINT nAddress, BYTE byValue);
    bool Fail(Failure failure, UINT nAddress = 0, BYTE byRead = 0, BYTE byExpected = 0);
    // False with Locked when any of these lock bits is programmed: the chip
    // would ignore the writes, or hide what the reads would compare.
    bool Unlocked(BYTE byBlocking);

    CChipSession& m_session;
    CProgressSink& m_sink;
    CFailureInfo m_failure;
};
