/*
 * Holds a chip's memory contents and applies the row's rules when they are erased, programmed or
 * read back. The lock byte is stored in one of two layouts, chosen by bInSecondByte, and the lock
 * methods translate between that layout and lock bit numbers. Page buffers are only filled and
 * cleared here; copying them into flash or EEPROM is left to the caller, who gets the target from
 * the page start methods. The row is kept by pointer and must outlive the object.
 */
#include "ChipMemory.h"

#include <algorithm>

namespace simulator {

namespace {

// The AT90S parts carry LB1 and LB2 in bits 1 and 2 of their lock write.
constexpr std::array<int, 2> kSecondByteLockBits = {1, 2};

}  // namespace

ChipMemory::ChipMemory(const ChipFacts& chip)
    : m_pChip(&chip),
      m_flash(chip.FlashBytes()),
      m_eeprom(chip.nEepromBytes),
      m_flashBuffer(std::size_t{2} * chip.nFlashPageWords),
      m_eepromBuffer(chip.nEepromPageBytes),
      m_eepromLoaded(chip.nEepromPageBytes)
{
    // The vectors start out as zeros, whereas erased memory reads 0xFF.
    Reset();
}

BYTE ChipMemory::UnprogrammedLockBits() const
{
    return m_pChip->lock.bInSecondByte
               ? static_cast<BYTE>((1U << kSecondByteLockBits[0]) | (1U << kSecondByteLockBits[1]))
               : BYTE{0xFF};
}

bool ChipMemory::IsLockBitProgrammed(std::size_t nLockBit) const
{
    if (((m_pChip->lock.byBits >> nLockBit) & 1U) == 0)
        return false;
    // The table has entries for LB1 and LB2 only; at() would throw if such a row claimed a higher
    // lock bit. A stored 0x04 has bit 1 clear, so LB1 is programmed and LB2 is not.
    const int nStored = m_pChip->lock.bInSecondByte ? kSecondByteLockBits.at(nLockBit) : static_cast<int>(nLockBit);
    return ((m_byLockBits >> nStored) & 1U) == 0;
}

BYTE ChipMemory::LockReadByte() const
{
    BYTE byRead = 0xFF;
    for (std::size_t n = 0; n < kLockBits; ++n) {
        const int nReadBit = m_pChip->lock.anReadBit[n];
        if (nReadBit >= 0 && IsLockBitProgrammed(n))
            byRead &= static_cast<BYTE>(~(1U << nReadBit));
    }
    return byRead;
}

// With byBits 0x03, 0xFC is valid, but 0x7C is not, because bit 7 is 0.
bool ChipMemory::IsValidLockByte(BYTE byLockBits) const
{
    // Bits the part does not have are never programmed.
    if (m_pChip->lock.bInSecondByte)
        return (byLockBits & ~UnprogrammedLockBits()) == 0;
    return (byLockBits | m_pChip->lock.byBits) == 0xFF;
}

LockState ChipMemory::Lock() const
{
    // LB2 is tested first, so it decides the state even when LB1 is unprogrammed. The boot lock
    // bits play no part.
    if (IsLockBitProgrammed(1))
        return LockState::VerificationDisabled;
    if (IsLockBitProgrammed(0))
        return LockState::ProgrammingDisabled;
    return LockState::Unlocked;
}

bool ChipMemory::IsProgrammed(const Fuses& fuses, const FuseBit& bit)
{
    return bit.bPresent && (fuses[static_cast<std::size_t>(bit.byte)] & (1U << bit.nBit)) == 0;
}

void ChipMemory::ChipErase()
{
    std::ranges::fill(m_flash, 0xFF);
    if (!IsProgrammed(m_fuses, m_pChip->eesave))
        std::ranges::fill(m_eeprom, 0xFF);
    m_byLockBits = UnprogrammedLockBits();
}

void ChipMemory::Reset()
{
    std::ranges::fill(m_flash, 0xFF);
    std::ranges::fill(m_eeprom, 0xFF);
    m_byLockBits = UnprogrammedLockBits();
    // Set directly, since WriteFuse would keep SPIEN and the bits a write does not carry as they
    // were.
    for (std::size_t nByte = 0; nByte < kFuseBytes; ++nByte)
        m_fuses[nByte] = m_pChip->fuses[nByte].bPresent ? m_pChip->fuses[nByte].byFactory : BYTE{0xFF};
    ClearFlashBuffer();
    ClearEepromBuffer();
}

// The AND can only clear bits, so a 1 never undoes an earlier 0. With byBits 0x03, writing 0x00 to
// 0xFF leaves 0xFC: the bits the part lacks are forced to 1 in the mask.
void ChipMemory::ProgramLockBits(BYTE byProgram)
{
    if (m_pChip->lock.bInSecondByte)
        m_byLockBits &= byProgram & UnprogrammedLockBits();
    else
        m_byLockBits &= byProgram | static_cast<BYTE>(~m_pChip->lock.byBits);
}

void ChipMemory::WriteFuse(FuseByte byte, BYTE byValue)
{
    const auto nByte = static_cast<std::size_t>(byte);
    const FuseCell& fuse = m_pChip->fuses[nByte];
    // With byWriteBits 0x1F, writing 0x62 over 0xFF gives 0x02 | 0xE0 = 0xE2.
    byValue = static_cast<BYTE>((byValue & fuse.byWriteBits) | (m_fuses[nByte] & ~fuse.byWriteBits));
    if (m_pChip->spien.bPresent && m_pChip->spien.byte == byte) {
        const auto bySpien = static_cast<BYTE>(1U << m_pChip->spien.nBit);
        byValue = static_cast<BYTE>((byValue & ~bySpien) | (m_fuses[nByte] & bySpien));
    }
    // The bits a fuse byte lacks read 1, whatever was written.
    m_fuses[nByte] = static_cast<BYTE>(byValue | ~fuse.byImplemented);
}

void ChipMemory::LoadFlashBuffer(UINT nByteInPage, BYTE byValue) { m_flashBuffer[nByteInPage] = byValue; }

// The masks need both sizes to be powers of two. With 1024 words in pages of 16, word 0x415 wraps
// to 0x015, its page starts at word 0x010, and the result is byte 0x20.
UINT ChipMemory::FlashPageStart(UINT nWord) const
{
    // Word bits above the part's size and the in-page bits are ignored.
    return 2 * (nWord & (m_pChip->nFlashWords - 1) & ~(m_pChip->nFlashPageWords - 1));
}

void ChipMemory::ClearFlashBuffer() { std::ranges::fill(m_flashBuffer, 0xFF); }

void ChipMemory::LoadEepromBuffer(UINT nByteInPage, BYTE byValue)
{
    m_eepromBuffer[nByteInPage] = byValue;
    // The flag tells a loaded 0xFF from a byte never loaded, which the buffer's value alone
    // cannot.
    m_eepromLoaded[nByteInPage] = true;
}

UINT ChipMemory::EepromPageStart(UINT nAddress) const
{
    return nAddress & (m_pChip->nEepromBytes - 1) & ~(m_pChip->nEepromPageBytes - 1);
}

// Data and flags are cleared together; a flag left set would count an old byte as loaded for the
// next page.
void ChipMemory::ClearEepromBuffer()
{
    std::ranges::fill(m_eepromBuffer, 0xFF);
    std::fill(m_eepromLoaded.begin(), m_eepromLoaded.end(), false);
}

}  // namespace simulator
