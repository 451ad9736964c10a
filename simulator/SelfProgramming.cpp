/*
 * Carries out self-programming on the memory of a TargetDevice, which is told after each change.
 * Flash is written through a page buffer: ErasePage sets a page to FF, FillBuffer lays in words,
 * and WritePage merges them into flash and empties the buffer. MayWrite decides from the lock bits
 * and from BootStart, which reads the fuse anew at each call.
 */
#include "SelfProgramming.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace simulator {

namespace {

struct BootRow {
    const char* pszPart;
    FuseByte fuse;
    UINT nLargestBootWords;
};

// Where each part keeps BOOTSZ and how large its boot section grows: the
// ATmega328P's high fuse (DE: 256 words, DA: 1024 words), the ATmega168's
// extended fuse (F8: 1024 words), the ATmega2560's high fuse (D8: 4096
// words).
constexpr BootRow kBootRows[] = {
    {"ATmega328P", FuseByte::High, 2048},
    {"ATmega168A", FuseByte::Extended, 1024},
    {"ATmega2560", FuseByte::High, 4096},
};

constexpr BYTE kBootSizeMask = 0x06;
constexpr BYTE kBlb01 = 0x04;  // SPM may not write the application section
constexpr BYTE kBlb11 = 0x10;  // SPM may not write the boot section
constexpr BYTE kBootLockBits = 0x3C;

const BootRow& RowOf(const ChipFacts& part)
{
    for (const BootRow& row : kBootRows) {
        if (std::strcmp(row.pszPart, part.pszName) == 0)
            return row;
    }
    throw std::invalid_argument(std::string("no boot section is known for the ") + part.pszName);
}

}  // namespace

// m_memory must stay declared before m_buffer, whose length comes from its page size. The chip is
// kept by reference and must outlive this object.
SelfProgramming::SelfProgramming(TargetDevice& chip)
    : m_chip(chip),
      m_memory(chip.OwnMemory()),
      m_bootFuse(RowOf(chip.Chip()).fuse),
      m_nLargestBootWords(RowOf(chip.Chip()).nLargestBootWords),
      m_buffer(m_memory.FlashPageBytes(), 0xFF)
{
}

void SelfProgramming::Begin()
{
    m_chip.BeginOwnCode();
    std::fill(m_buffer.begin(), m_buffer.end(), 0xFF);
}

void SelfProgramming::End() { m_chip.EndOwnCode(); }

UINT SelfProgramming::BootStart() const
{
    // For an ATmega328P with high fuse DE the setting is 3, and 2048 >> 3 is 256 words, so the
    // section starts 512 bytes below the end of flash, at 7E00.
    const UINT nSetting = (m_memory.Fuse(m_bootFuse) & kBootSizeMask) >> 1;
    return static_cast<UINT>(m_memory.Flash().size()) - 2 * (m_nLargestBootWords >> nSetting);
}

bool SelfProgramming::InRwwSection(UINT nAddress) const
{
    return nAddress < m_memory.Flash().size() - std::size_t{2} * m_nLargestBootWords;
}

BYTE SelfProgramming::ReadFlash(UINT nAddress) const { return m_memory.Flash()[nAddress % m_memory.Flash().size()]; }

BYTE SelfProgramming::ReadEeprom(UINT nAddress) const { return m_memory.Eeprom()[nAddress % m_memory.Eeprom().size()]; }

void SelfProgramming::WriteEeprom(UINT nAddress, BYTE byValue)
{
    m_memory.Eeprom()[nAddress % m_memory.Eeprom().size()] = byValue;
    m_chip.OwnMemoryChanged();
}

bool SelfProgramming::MayWrite(UINT nAddress) const
{
    const BYTE byLocks = m_memory.LockBits();
    // Callers wrap the address first; one past the end of flash would be taken for the boot
    // section.
    const bool bBoot = nAddress >= BootStart();
    return (byLocks & (bBoot ? kBlb11 : kBlb01)) != 0;
}

bool SelfProgramming::ErasePage(UINT nAddress)
{
    nAddress %= static_cast<UINT>(m_memory.Flash().size());
    if (!MayWrite(nAddress))
        return false;
    const UINT nStart = PageStart(nAddress);
    std::fill_n(m_memory.Flash().begin() + nStart, PageBytes(), BYTE{0xFF});
    m_chip.OwnMemoryChanged();
    return true;
}

void SelfProgramming::FillBuffer(UINT nAddress, BYTE byLow, BYTE byHigh)
{
    // Only the offset within the page is kept; the address given to WritePage decides which page
    // gets the words.
    const UINT nOffset = (nAddress % PageBytes()) & ~1U;
    m_buffer[nOffset] = byLow;
    m_buffer[nOffset + 1] = byHigh;
}

bool SelfProgramming::WritePage(UINT nAddress)
{
    nAddress %= static_cast<UINT>(m_memory.Flash().size());
    const bool bAllowed = MayWrite(nAddress);
    if (bAllowed) {
        const UINT nStart = PageStart(nAddress);
        // F0 in flash and 3C in the buffer leave 30; a buffer byte still at FF keeps the flash
        // byte as it was.
        for (UINT n = 0; n < PageBytes(); ++n)
            m_memory.Flash()[nStart + n] &= m_buffer[n];
        m_chip.OwnMemoryChanged();
    }
    // Done after a refused write too, so that its words do not end up in the next page written.
    std::fill(m_buffer.begin(), m_buffer.end(), 0xFF);
    return bAllowed;
}

void SelfProgramming::ProgramBootLockBits(BYTE byValue)
{
    // With FF stored, EF clears bit 4 and MayWrite then refuses the boot section; a later FF
    // changes nothing, as the AND cannot set a bit.
    m_memory.SetLockBits(static_cast<BYTE>(m_memory.LockBits() & (byValue | ~kBootLockBits)));
    m_chip.OwnMemoryChanged();
}

}  // namespace simulator
