// The non-volatile memory of a simulated chip, laid out and guarded as its
// own row (ChipFacts) says: flash, EEPROM, lock bits and fuse bytes, and
// the volatile page buffers through which the newer parts write them.
//
// Lock bits are kept as the part itself carries them: on the AT90S parts
// LB1 and LB2 sit in bits 1 and 2 (where their lock write carries them,
// 0x06 = none programmed); on the others they form the lock byte that
// `58 00` reads, with the bits the part lacks always 1. Fuse bytes the part
// lacks stay 0xFF; in the ones it has, the bits it does not implement read
// 1 whatever was written, as the data sheets say of them.
#pragma once

#include "ChipFacts.h"

#include <array>
#include <cstddef>
#include <vector>

namespace simulator {

enum class LockState {
    Unlocked,
    ProgrammingDisabled,   // lock bit 1 programmed
    VerificationDisabled,  // lock bit 2 programmed as well
};

class ChipMemory {
public:
    using Fuses = std::array<BYTE, kFuseBytes>;

    // An erased chip with the factory fuses.
    explicit ChipMemory(const ChipFacts& chip);

    const ChipFacts& Chip() const { return *m_pChip; }

    std::vector<BYTE>& Flash() { return m_flash; }
    const std::vector<BYTE>& Flash() const { return m_flash; }
    std::vector<BYTE>& Eeprom() { return m_eeprom; }
    const std::vector<BYTE>& Eeprom() const { return m_eeprom; }
    BYTE LockBits() const { return m_byLockBits; }
    void SetLockBits(BYTE byLockBits) { m_byLockBits = byLockBits; }
    const Fuses& FuseBytes() const { return m_fuses; }
    void SetFuseBytes(const Fuses& fuses) { m_fuses = fuses; }
    BYTE Fuse(FuseByte byte) const { return m_fuses[static_cast<std::size_t>(byte)]; }

    // The lock byte with nothing programmed.
    BYTE UnprogrammedLockBits() const;
    // The lock bits as the lock read shows them, at the row's positions;
    // every other bit 1.
    BYTE LockReadByte() const;
    // Whether lock bit n (0 LB1, 1 LB2, 2 to 5 BLB01 to BLB12) is programmed.
    bool IsLockBitProgrammed(std::size_t nLockBit) const;
    // Whether a stored lock byte is one this part can hold.
    bool IsValidLockByte(BYTE byLockBits) const;
    LockState Lock() const;
    // Whether the fuse bit is programmed in these fuse bytes; false where
    // the part has no such bit.
    static bool IsProgrammed(const Fuses& fuses, const FuseBit& bit);

    // Chip erase: flash, EEPROM (kept while EESAVE is programmed: it acts
    // at once) and lock bits. Fuses stay as they are.
    void ChipErase();
    // Erased, unlocked, factory fuses, empty page buffers.
    void Reset();

    // Lock bits can only be programmed: the bits that are 0 in byProgram,
    // among those the part has.
    void ProgramLockBits(BYTE byProgram);
    // SPIEN cannot be changed through the serial interface: it keeps its
    // state whatever the value says, as do the bits the write does not
    // carry.
    void WriteFuse(FuseByte byte, BYTE byValue);

    // --- page buffers
    void LoadFlashBuffer(UINT nByteInPage, BYTE byValue);
    // The first byte of the page holding nWord, the page's length in bytes.
    UINT FlashPageStart(UINT nWord) const;
    UINT FlashPageBytes() const { return 2 * m_pChip->nFlashPageWords; }
    BYTE FlashBuffer(UINT nByteInPage) const { return m_flashBuffer[nByteInPage]; }
    void ClearFlashBuffer();
    void LoadEepromBuffer(UINT nByteInPage, BYTE byValue);
    UINT EepromPageStart(UINT nAddress) const;
    // Whether the byte was loaded since the last page write; the page write
    // leaves the cells of bytes not loaded alone.
    bool EepromBufferLoaded(UINT nByteInPage) const { return m_eepromLoaded[nByteInPage]; }
    BYTE EepromBuffer(UINT nByteInPage) const { return m_eepromBuffer[nByteInPage]; }
    void ClearEepromBuffer();

private:
    const ChipFacts* m_pChip;
    std::vector<BYTE> m_flash;
    std::vector<BYTE> m_eeprom;
    BYTE m_byLockBits = 0;
    Fuses m_fuses{};
    std::vector<BYTE> m_flashBuffer;
    std::vector<BYTE> m_eepromBuffer;
    std::vector<bool> m_eepromLoaded;
};

}  // namespace simulator
