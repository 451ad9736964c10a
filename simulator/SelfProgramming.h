// A simulated chip's own code writing its memory, as a bootloader in its
// boot section does with SPM, LPM and the EEPROM registers: for the parts
// the simulated boards carry (the ATmega328P, the ATmega168 and the
// ATmega2560), from their own rows of where the boot section lies.
//
// The boot section is where the chip's fuses (BOOTSZ) put it now. SPM
// erases and writes whole pages through a temporary page buffer filled a
// word at a time (erased again after each page write); a page write only
// clears bits, so a page written without its erase keeps the old zeros.
// The boot lock bits guard the sections: BLB11 programmed, SPM cannot
// write the boot section; BLB01 programmed, it cannot write the
// application section. A write they forbid is ignored without a word,
// and shows only in a verify. LPM reads every byte (the restrictions BLB02
// and BLB12 put on reads do not reach code in the boot section reading its
// own section, and the boards leave BLB02 unprogrammed).
//
// The times an erase, a page write and an EEPROM byte take are settings
// within the bounds the boards' facts give (3.7 to 4.5 ms a page
// operation); whoever runs the code waits them on the machine's clock.
// Each write is told to whoever keeps the chip (it saves it).
#pragma once

#include "ChipMemory.h"
#include "TargetDevice.h"

#include <cstdint>
#include <vector>

namespace simulator {

class SelfProgramming {
public:
    static constexpr std::uint32_t kFastestPageUs = 3700;
    static constexpr std::uint32_t kSlowestPageUs = 4500;
    // An EEPROM byte, erase and write: about 3.3 ms.
    static constexpr std::uint32_t kEepromByteUs = 3300;

    // Throws std::invalid_argument for a part that has no row here.
    explicit SelfProgramming(TargetDevice& chip);

    // The chip's own code starts (a reset into its bootloader) and stops
    // (the sketch starts): a session on its memory, as programming mode's.
    void Begin();
    void End();

    // --- settings
    void SetPageTimeUs(std::uint32_t nMicroseconds) { m_nPageUs = nMicroseconds; }
    std::uint32_t PageTimeUs() const { return m_nPageUs; }

    // --- the sections, as the fuses place them now
    UINT BootStart() const;
    UINT PageBytes() const { return m_memory.FlashPageBytes(); }
    // Whether the page holding nAddress may be erased or written while the
    // code goes on running (the read-while-write section, below the boot
    // section's largest size).
    bool InRwwSection(UINT nAddress) const;

    // --- LPM (the fuse and lock bits too) and the EEPROM registers
    BYTE ReadFlash(UINT nAddress) const;
    BYTE ReadFuse(FuseByte byte) const { return m_memory.Fuse(byte); }
    BYTE ReadLockBits() const { return m_memory.LockReadByte(); }
    BYTE ReadEeprom(UINT nAddress) const;
    void WriteEeprom(UINT nAddress, BYTE byValue);

    // --- SPM; false where the lock bits forbid it (ignored by the chip)
    bool ErasePage(UINT nAddress);
    // One word into the temporary buffer, at the page offset of nAddress.
    void FillBuffer(UINT nAddress, BYTE byLow, BYTE byHigh);
    // The buffer into the page holding nAddress; the buffer is erased.
    bool WritePage(UINT nAddress);
    // The boot lock bits that are 0 in byValue programmed (SPM programs
    // them, never clears them); the other lock bits stay.
    void ProgramBootLockBits(BYTE byValue);

private:
    bool MayWrite(UINT nAddress) const;
    UINT PageStart(UINT nAddress) const { return nAddress - nAddress % PageBytes(); }

    TargetDevice& m_chip;
    ChipMemory& m_memory;
    // The part's row: the fuse byte holding BOOTSZ1..0 (bits 2..1), the
    // boot section's size at BOOTSZ 00 in words (each step up halves it).
    FuseByte m_bootFuse;
    UINT m_nLargestBootWords;
    std::vector<BYTE> m_buffer;
    std::uint32_t m_nPageUs = (kFastestPageUs + kSlowestPageUs) / 2;
};

}  // namespace simulator
