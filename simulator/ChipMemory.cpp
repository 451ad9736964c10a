#include "ChipMemory.h"

#include "Fuses.h"

#include <algorithm>
#include <cstring>

namespace simulator {

namespace {

// The design's part carries LB1 and LB2 in bits 1 and 2 of its lock write.
constexpr BYTE kDesignLockBit1 = 0x02;
constexpr BYTE kDesignLockBit2 = 0x04;
// The lock byte of the newer parts.
constexpr BYTE kLockBit1 = 0x01;
constexpr BYTE kLockBit2 = 0x02;

}  // namespace

ChipMemory::ChipMemory(const PartInfo& part)
    : m_pPart(&part),
      m_flash(part.FlashBytes()),
      m_eeprom(part.nEepromBytes),
      m_flashBuffer(std::size_t{2} * part.nFlashPageWords),
      m_eepromBuffer(part.nEepromPageBytes),
      m_eepromLoaded(part.nEepromPageBytes)
{
    Reset();
}

BYTE ChipMemory::UnprogrammedLockBits() const
{
    return m_pPart->lockFormat == LockFormat::InSecondByte ? static_cast<BYTE>(kDesignLockBit1 | kDesignLockBit2)
                                                           : BYTE{0xFF};
}

BYTE ChipMemory::LockReadByte() const
{
    if (m_pPart->lockFormat == LockFormat::InFourthByte)
        return m_byLockBits;
    BYTE byRead = 0xFF;
    if ((m_byLockBits & kDesignLockBit1) == 0)
        byRead &= static_cast<BYTE>(~LockBitMask(*m_pPart, "LB1"));
    if ((m_byLockBits & kDesignLockBit2) == 0)
        byRead &= static_cast<BYTE>(~LockBitMask(*m_pPart, "LB2"));
    return byRead;
}

bool ChipMemory::IsValidLockByte(BYTE byLockBits) const
{
    // Bits the part does not have are never programmed.
    if (m_pPart->lockFormat == LockFormat::InSecondByte)
        return (byLockBits & ~UnprogrammedLockBits()) == 0;
    return (byLockBits | m_pPart->byLockBitsPresent) == 0xFF;
}

LockState ChipMemory::Lock() const
{
    const bool bDesign = m_pPart->lockFormat == LockFormat::InSecondByte;
    const BYTE byLb1 = bDesign ? kDesignLockBit1 : kLockBit1;
    const BYTE byLb2 = bDesign ? kDesignLockBit2 : kLockBit2;
    if ((m_byLockBits & byLb2) == 0)
        return LockState::VerificationDisabled;
    if ((m_byLockBits & byLb1) == 0)
        return LockState::ProgrammingDisabled;
    return LockState::Unlocked;
}

bool ChipMemory::IsProgrammed(const Fuses& fuses, const char* pszBit) const
{
    for (std::size_t nByte = 0; nByte < kFuseBytes; ++nByte) {
        const FuseByteInfo& info = m_pPart->fuses[nByte];
        for (int nBit = 0; info.bPresent && nBit < 8; ++nBit) {
            const char* pszName = info.bitNames[static_cast<std::size_t>(nBit)];
            if (pszName != nullptr && std::strcmp(pszName, pszBit) == 0)
                return (fuses[nByte] & (1U << nBit)) == 0;
        }
    }
    return false;
}

bool ChipMemory::IsProgrammed(const Fuses& fuses, const FuseBit& bit)
{
    return bit.bPresent && (fuses[static_cast<std::size_t>(bit.byte)] & (1U << bit.nBit)) == 0;
}

void ChipMemory::ChipErase()
{
    std::ranges::fill(m_flash, 0xFF);
    if (!IsProgrammed(m_fuses, "EESAVE"))
        std::ranges::fill(m_eeprom, 0xFF);
    m_byLockBits = UnprogrammedLockBits();
}

void ChipMemory::Reset()
{
    std::ranges::fill(m_flash, 0xFF);
    std::ranges::fill(m_eeprom, 0xFF);
    m_byLockBits = UnprogrammedLockBits();
    for (std::size_t nByte = 0; nByte < kFuseBytes; ++nByte)
        m_fuses[nByte] = m_pPart->fuses[nByte].bPresent ? m_pPart->fuses[nByte].byFactory : BYTE{0xFF};
    ClearFlashBuffer();
    ClearEepromBuffer();
}

void ChipMemory::ProgramLockBits(BYTE byProgram)
{
    if (m_pPart->lockFormat == LockFormat::InSecondByte)
        m_byLockBits &= byProgram & UnprogrammedLockBits();
    else
        m_byLockBits &= byProgram | static_cast<BYTE>(~m_pPart->byLockBitsPresent);
}

void ChipMemory::WriteFuse(FuseByte byte, BYTE byValue)
{
    const auto nByte = static_cast<std::size_t>(byte);
    const BYTE byCarried = m_pPart->fuses[nByte].byWriteMask;
    byValue = static_cast<BYTE>((byValue & byCarried) | (m_fuses[nByte] & ~byCarried));
    if (m_pPart->spien.bPresent && m_pPart->spien.byte == byte) {
        const auto bySpien = static_cast<BYTE>(1U << m_pPart->spien.nBit);
        byValue = static_cast<BYTE>((byValue & ~bySpien) | (m_fuses[nByte] & bySpien));
    }
    // The bits a fuse byte lacks read 1, whatever was written.
    m_fuses[nByte] = static_cast<BYTE>(byValue | ~ImplementedBits(*m_pPart, byte));
}

void ChipMemory::LoadFlashBuffer(UINT nByteInPage, BYTE byValue) { m_flashBuffer[nByteInPage] = byValue; }

UINT ChipMemory::FlashPageStart(UINT nWord) const
{
    // Word bits above the part's size and the in-page bits are ignored.
    return 2 * (nWord & (m_pPart->nFlashWords - 1) & ~(m_pPart->nFlashPageWords - 1));
}

void ChipMemory::ClearFlashBuffer() { std::ranges::fill(m_flashBuffer, 0xFF); }

void ChipMemory::LoadEepromBuffer(UINT nByteInPage, BYTE byValue)
{
    m_eepromBuffer[nByteInPage] = byValue;
    m_eepromLoaded[nByteInPage] = true;
}

UINT ChipMemory::EepromPageStart(UINT nAddress) const
{
    return nAddress & (m_pPart->nEepromBytes - 1) & ~(m_pPart->nEepromPageBytes - 1);
}

void ChipMemory::ClearEepromBuffer()
{
    std::ranges::fill(m_eepromBuffer, 0xFF);
    std::fill(m_eepromLoaded.begin(), m_eepromLoaded.end(), false);
}

}  // namespace simulator
