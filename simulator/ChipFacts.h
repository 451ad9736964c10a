// What each simulated chip is and does, as its data sheet describes the
// silicon: one row per part, written from the data sheets' facts on their
// own, apart from the programmer's table of parts, so that a belief the
// programmer holds wrongly is not also the belief of the chip it is tested
// on. A test holds the two tables against each other.
//
// Sizes are in bytes unless a name says words; times in microseconds, each
// the data sheet's longest (a real chip may finish sooner: ChipLatitude).
// Fuse and lock bits read 0 when programmed. Values the data sheets did not
// confirm are marked † in the table's comments, and used all the same.
#pragma once

#include "Types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace simulator {

using Signature = std::array<BYTE, 3>;

enum class FuseByte : std::uint8_t { Low, High, Extended };
inline constexpr std::size_t kFuseBytes = 3;

// A fuse bit by its byte and position; bPresent false: the chip has none.
struct FuseBit {
    bool bPresent = false;
    FuseByte byte = FuseByte::Low;
    int nBit = 0;
};

// An instruction's second byte as the chip decodes it: the bits under
// byMask must be byCode, the others are not looked at.
struct SecondByte {
    BYTE byCode = 0;
    BYTE byMask = 0xFF;

    bool Matches(BYTE byValue) const { return (byValue & byMask) == byCode; }
};

// One fuse byte the chip reads and writes through its serial instructions.
struct FuseCell {
    bool bPresent = false;
    // The read: its first byte and how its second is decoded (the AT90S
    // parts do not look at theirs).
    BYTE byReadOpcode = 0;
    SecondByte readSecond{};
    // The write's second byte, after 0xAC.
    SecondByte writeSecond{};
    // The AT90S parts carry the bits in the write's second byte, at the
    // positions the read shows them; every other part in its fourth.
    bool bBitsInSecondByte = false;
    // The bits the write carries; the others keep their state.
    BYTE byWriteBits = 0xFF;
    // The bits the byte has: the others read 1, whatever was written.
    BYTE byImplemented = 0xFF;
    BYTE byFactory = 0xFF;
};

// Where the lock bits are and how they are written and read. The lock bits
// by index: LB1, LB2, BLB01, BLB02, BLB11, BLB12.
inline constexpr std::size_t kLockBits = 6;

struct LockFacts {
    // The bits the chip has, in the lock byte of the newer parts (bit 0
    // LB1, bit 1 LB2, bits 2 to 5 the boot lock bits).
    BYTE byBits = 0x03;
    // The write's second byte, after 0xAC.
    SecondByte writeSecond{0xE0, 0xE0};
    // The AT90S parts carry LB1 in bit 1 and LB2 in bit 2 of the write's
    // second byte and take them at once; every other part takes the lock
    // byte in the fourth.
    bool bInSecondByte = false;
    bool bReadable = false;
    BYTE byReadOpcode = 0x58;
    SecondByte readSecond{0x00, 0xFF};
    // The bit of the read that shows each lock bit; -1: not shown.
    std::array<int, kLockBits> anReadBit{{-1, -1, -1, -1, -1, -1}};
};

// What a value of the clock-select field runs on.
enum class ClockSource : std::uint8_t {
    Internal,             // an oscillator of the chip's own: nothing on the board
    ExternalClock,        // a clock signal fed into XTAL1 (the AT90S2343: into PB3)
    Crystal,              // a crystal or ceramic resonator on XTAL1-XTAL2
    LowFrequencyCrystal,  // a 32.768 kHz watch crystal
    ExternalRc,           // a resistor and a capacitor on XTAL1
    Reserved,             // no clock at all: the chip never runs
};

struct ClockChoice {
    ClockSource source = ClockSource::Crystal;
    std::uint32_t nKHz = 0;  // an internal oscillator's, before CKDIV8
};

// The clock-select field: the fuse byte it lies in, its bits (a mask of 0:
// no clock fuses, the chip runs on the crystal its board must have), what
// each of its values runs on (index: the field's value, its bits gathered),
// and CKDIV8 (programmed: the clock divided by 8). The ATtiny26's PLLCK,
// programmed with the select value byPllChoice, runs the chip on its PLL.
struct ClockFuses {
    FuseByte byte = FuseByte::Low;
    BYTE byMask = 0;
    std::array<ClockChoice, 16> choices{};
    FuseBit ckdiv8{};
    FuseBit pll{};
    BYTE byPllChoice = 0;
    std::uint32_t nPllKHz = 0;
};

// The fields keep the order a row is written in; a few bytes of padding in
// a constant table of a few dozen rows are not worth a less readable row.
struct ChipFacts {  // NOLINT(clang-analyzer-optin.performance.Padding)
    const char* pszName;
    Signature signature;

    UINT nFlashWords;
    UINT nFlashPageWords;  // 0: 40/48 write a byte at once (no 4C)
    UINT nEepromBytes;
    UINT nEepromPageBytes;       // 0: byte writes only (no C1/C2)
    UINT nCalibrationBytes;      // 0: no 38
    bool bPollsReady;            // F0
    bool bLoadsExtendedAddress;  // 4D

    LockFacts lock;
    std::array<FuseCell, kFuseBytes> fuses;
    FuseBit spien;     // unprogrammed: serial programming is off
    FuseBit rstdisbl;  // programmed: RESET is an I/O pin
    FuseBit dwen;      // programmed: RESET is debugWIRE
    FuseBit eesave;    // programmed: chip erase keeps the EEPROM
    ClockFuses clock;

    // What the location being written reads until the write is done: the
    // first value in the first half of the write (the erase of an
    // erase-and-write), the second after.
    std::array<BYTE, 2> flashBusyReads;
    std::array<BYTE, 2> eepromBusyReads;

    // The data sheet's waits, which a write or an erase never outlasts.
    std::uint32_t nFlashWriteUs;
    std::uint32_t nEepromWriteUs;
    std::uint32_t nEraseUs;
    std::uint32_t nFuseWriteUs;  // fuse writes, and the lock writes in the fourth byte

    // Programming Enable answers 0x53 in its third byte; the AT90S1200's
    // cannot be relied on.
    bool bEchoesEnable = true;
    // After a chip erase nothing is obeyed until RESET is pulsed.
    bool bWantsResetAfterErase = false;
    // A written fuse acts only once the supply was switched off and on.
    bool bFusesLatchAtPowerUp = false;
    // With LB1 and LB2 programmed the signature reads answer the echo of
    // their address byte (00 01 02).
    bool bHidesSignatureWhenLocked = false;
    // The shortest SCK phases in the chip's clock cycles; 0: the common
    // rule, more than 2 cycles, 3 from 12 MHz up.
    std::uint8_t nSckLowCycles = 0;
    std::uint8_t nSckHighCycles = 0;

    UINT FlashBytes() const { return 2 * nFlashWords; }
    bool WritesPages() const { return nFlashPageWords != 0; }
    bool HasFuses() const { return fuses[0].bPresent || fuses[1].bPresent || fuses[2].bPresent; }
    const FuseCell& Fuse(FuseByte byte) const { return fuses[static_cast<std::size_t>(byte)]; }
};

// Every chip, the design's 2 KB part first.
std::span<const ChipFacts> Chips();
// The AT90S2313.
const ChipFacts& DesignChip();
// By the part's name as its data sheet gives it, in any case; null: none.
const ChipFacts* FindChipByName(std::string_view name);

// The value of the clock-select field in a fuse byte, its bits gathered.
unsigned ClockFieldValue(const ClockFuses& clock, BYTE byFuse);

}  // namespace simulator
