// The parts Quorix programs, one row each: everything that differs from one
// chip to the next is here as data, and the core and the terminal tool read
// it from here. Adding a part is adding a row (and one to the simulated
// chips' own table, simulator/ChipFacts, which test_parts holds against
// this one).
//
// Sizes are in bytes unless a name says words; waits in microseconds. A
// flash page of 0 words means the part writes flash a byte at a time; an
// EEPROM page of 0 bytes means byte writes only. Fuse and lock bits read 0
// when programmed.
#pragma once

#include "Types.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Signature = std::array<BYTE, 3>;

enum class FuseByte : std::uint8_t { Low, High, Extended };
inline constexpr std::size_t kFuseBytes = 3;

// One fuse byte a part has: how it is read and written, its bits' names
// (index = bit number; empty = no such bit) and its factory value.
struct FuseByteInfo {
    bool bPresent = false;
    std::array<BYTE, 2> readCode{};  // first two bytes of the read: 50 00, 58 08, 50 08
    BYTE byWriteCode = 0;            // second byte of the write: AC A0, AC A8, AC A4
    BYTE byFactory = 0xFF;
    std::array<const char*, 8> bitNames{};
    // The AT90S parts carry the fuse bits in the write's second byte
    // (AC 101i iiii, AC 1011 111F): byWriteMask names those bits, and the
    // rest of the second byte is byWriteCode. Everywhere else the value is
    // the fourth byte, whole.
    bool bInSecondByte = false;
    BYTE byWriteMask = 0xFF;
};

// A single fuse bit by its byte and position; bPresent false: the part has
// no such bit.
struct FuseBit {
    bool bPresent = false;
    FuseByte byte = FuseByte::Low;
    int nBit = 0;
};

// The clock-select field: where it lies, and which of its values let the
// chip run with nothing on the board (bit v of wRunsAlone set: value v is an
// internal oscillator), with that oscillator's frequency before any CKDIV8
// division, and where CKDIV8 lies (programmed: the clock divided by 8). A
// part without clock fuses runs at nFixedKHz from the board.
//
// Of the other values, those that need an external clock signal on XTAL1,
// a low-frequency (32.768 kHz) crystal or an external RC network, and those
// the data sheet reserves (the chip never runs on them); every value left
// needs a crystal or ceramic resonator on XTAL1-XTAL2.
struct ClockSelect {
    FuseByte byte = FuseByte::Low;
    BYTE byMask = 0x0F;
    std::uint16_t wRunsAlone = 0;
    std::array<std::uint16_t, 16> anInternalKHz{};
    std::uint16_t nFixedKHz = 0;
    FuseBit ckdiv8{};
    std::uint16_t wExternalClock = 0;
    std::uint16_t wLowFrequencyCrystal = 0;
    std::uint16_t wExternalRc = 0;
    std::uint16_t wReserved = 0;
};

// How a lock write carries its bits.
enum class LockFormat : std::uint8_t {
    InSecondByte,  // AC 111x x21x: LB2 in bit 2, LB1 in bit 1 of the second byte
    InFourthByte,  // AC E0 00 dd: the lock byte, 0 = program
};

// The fields keep the order a row is written in; a few bytes of padding in
// a constant table of a few dozen rows are not worth a less readable row.
struct PartInfo {  // NOLINT(clang-analyzer-optin.performance.Padding)
    const char* pszName;
    Signature signature;
    // What a locked part answers in place of its signature; bAnswersWhenLocked
    // false: the signature stays readable when locked.
    bool bAnswersWhenLocked = false;
    Signature lockedSignature{};

    UINT nFlashWords;
    UINT nFlashPageWords;  // 0: byte writes
    UINT nEepromBytes;
    UINT nEepromPageBytes;  // 0: byte writes only
    UINT nCalibrationBytes;

    LockFormat lockFormat;
    // Lock 1 programs LB1, Lock 2 LB1 and LB2: the bits to program (LB1 =
    // bit 0, LB2 = bit 1). Every lock bit the part has, for reading back.
    BYTE byLockBitsPresent;
    bool bLockReadable;

    std::array<FuseByteInfo, kFuseBytes> fuses;
    FuseBit spien;     // programmed: the chip answers this cable
    FuseBit rstdisbl;  // programmed: RESET becomes an I/O pin
    FuseBit dwen;      // programmed: RESET becomes debugWIRE
    ClockSelect clock;

    // Busy: Poll RDY/BSY (F0 00 00 xx, bit 0 = busy) where the part has it;
    // otherwise the location being written reads one of these until done.
    bool bPollsReady;
    std::array<BYTE, 2> flashBusyReads;
    std::array<BYTE, 2> eepromBusyReads;

    // The data sheet's minimum waits.
    std::uint32_t nFlashWaitUs;
    std::uint32_t nEepromWaitUs;
    std::uint32_t nEraseWaitUs;
    std::uint32_t nFuseWaitUs;  // fuse and lock bit writes

    // Programming Enable echoes 0x53 in its third byte. Where it does not
    // (the AT90S1200), the signature read after it is what tells.
    bool bEnableEchoes = true;
    // After a chip erase the part takes nothing until RESET has been pulsed
    // and programming enabled again.
    bool bRestartsAfterErase = false;
    // A written fuse acts only after the supply was switched off and on; a
    // RESET pulse is not enough.
    bool bFusesLatchAtPowerUp = false;
    // The lock bits as the lock read shows them (index = bit number; empty
    // = no such bit); Lock 1 and Lock 2 program LB1 and LB2 only.
    std::array<const char*, 8> lockBitNames{};
    // Other names that find this row, comma-separated: the build tools'
    // short ids ("m328p") and the names of parts whose suffix changes
    // nothing in programming and whose signature is this row's ("ATmega8"
    // for the ATmega8A). Null: none.
    const char* pszOtherNames = nullptr;

    UINT FlashBytes() const { return 2 * nFlashWords; }
    // Flash past 64K words is reached through Load Extended Address (4D),
    // which selects the 64K-word bank of every later read and page write.
    bool ExtendsAddress() const { return nFlashWords > kWordsPerBank; }
    static constexpr UINT kWordsPerBank = 0x10000;
    bool WritesPages() const { return nFlashPageWords != 0; }
    bool HasFuses() const { return fuses[0].bPresent; }
    const FuseByteInfo& Fuse(FuseByte byte) const { return fuses[static_cast<std::size_t>(byte)]; }
};

// The read byte's mask of the named lock bit; 0: the part has none.
BYTE LockBitMask(const PartInfo& part, std::string_view name);

// The read byte's mask of every lock bit the part has.
BYTE LockByteMask(const PartInfo& part);

// Every part, the design's 2 KB part first.
std::span<const PartInfo> Parts();
const PartInfo& DesignPart();
// The row whose signature (or locked answer) this is; null: none.
const PartInfo* FindPartBySignature(const Signature& signature);
// By name or any of its other names, case-insensitive; null: none.
const PartInfo* FindPartByName(std::string_view name);
// Every row a name finds: more than one where a short id stands for
// several parts ("2343" for the AT90S2343 and the AT90S2323), whose
// signatures then tell which.
std::vector<const PartInfo*> FindPartsByName(std::string_view name);
// Every part's name, comma-separated, for messages.
std::string PartNames();

// Power-up: RESET and SCK low for at least this long before Programming
// Enable (every part's data sheet: 20 ms).
inline constexpr std::uint32_t kResetWaitUs = 20000;
// Every prescribed wait gets this margin, in percent, on top.
inline constexpr std::uint32_t kWaitMarginPercent = 10;
// A poll loop gives up after this many times the prescribed wait.
inline constexpr std::uint32_t kBusyBoundFactor = 10;
