// The serial programming interface of a simulated chip: the shift
// registers that take in and answer the bit stream of programming mode, and
// the execution of the instructions it carries against the chip's memory.
// The chip's pins drive it: they say when programming mode begins and ends
// and pass on each SCK edge that the chip takes.
//
// The chip clocks MOSI in on the rising edge of SCK, most significant bit
// first, and shifts MISO out on the falling edge. Instructions are four
// bytes, framed from the moment RESET fell. What it answers is only what
// the data sheets promise: 0x53 during the third byte of a Programming
// Enable taken in step, and a read's data in the fourth byte. Every other
// answer bit is left to its ChipLatitude: undriven, arbitrary, or the old
// echo, in which each byte of a known opcode is answered with the one
// received before it and the first byte of every frame, and every byte of
// a frame whose first byte is no known opcode, with zeros (a plain byte
// echo would return 0x53 in the third byte even with the frame off by
// whole bytes). So only a frame in step gives 0x53; a stray clock pulse
// shifts the frame and kills it.
//
// Nothing but Programming Enable is obeyed until a correctly framed one has
// arrived since RESET fell. During a chip erase every instruction but Poll
// RDY/BSY is ignored; during a write the next write, load, erase or lock or
// fuse write is lost, and reading a location being written gives what the
// part's row says (data polling). Flash writes can only clear bits; an
// EEPROM write erases its byte first, so it stores the value as given.
//
// Lock bits: with LB1 programmed, flash, EEPROM and fuse writes are ignored.
// With LB2 as well, reads of flash and EEPROM no longer show the contents:
// the design's part answers the complement of each byte and no longer shows
// its signature (the read is only echoed: 00 01 02); the newer parts answer
// 0xFF for every byte and keep their signature readable. That last answer is
// our model, no data sheet says what a read-protected chip returns. Lock
// bits can only be programmed; chip erase clears them (not the fuses).
//
// A part without a reliable echo (the AT90S1200) answers Programming
// Enable with zeros, and once out of step (a frame it cannot read) obeys
// nothing until RESET is pulsed; after a chip erase it too wants RESET.
// Load Extended Address selects the 64K-word bank of every later flash read
// and page write.
//
// Faults can be switched on to stand for a worn or badly connected chip:
// writes that do not take, reads with a flipped bit, a chip that misses
// a clock pulse on every other Programming Enable, and one that stops
// answering (unplugged, its power lost) after a number of instructions.
#pragma once

#include "ChipInstructions.h"
#include "ChipLatitude.h"
#include "ChipMemory.h"
#include "Parts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace simulator {

enum class Memory { Flash, Eeprom };

// Faults a test can switch on. The write and read faults hit every byte that
// matches both filters.
struct Faults {
    // A byte write runs its full write time but the cell keeps its old value.
    bool bWritesDontTake = false;
    // A chip erase leaves the bytes that match the filters as they were
    // (a worn cell, an erase cut short).
    bool bEraseLeavesBytes = false;
    // The bit (0 to 7) that comes back inverted in every byte read; -1: none.
    int nFlippedReadBit = -1;
    // While programming is not enabled, the first SCK pulse of every other
    // frame is lost (the first frame after SetFaults loses it), so only every
    // other Programming Enable is echoed. The programmer's retry pulse after
    // the missing echo brings the frame back in step.
    bool bEchoEveryOtherTime = false;
    // After this many complete frames (counted from SetFaults) the chip no
    // longer drives MISO: it floats high, or with bMisoLostLow something
    // holds it low. Unset: MISO is never lost.
    std::optional<int> nFramesBeforeMisoLost;
    bool bMisoLostLow = false;
    // Filters: the memory, and the byte address within it (flash: twice the
    // word address, plus one for the high byte); unset: any.
    std::optional<Memory> memory;
    std::optional<int> nAddress;
};

class ChipSerialInterface {
public:
    // Microseconds since any fixed moment (the machine's Microseconds()).
    using Clock = std::function<std::uint64_t()>;
    using Signature = ::Signature;

    // An erased chip of this part with its factory fuses and waits.
    ChipSerialInterface(Clock clock, const PartInfo& part);

    const PartInfo& Part() const { return *m_pPart; }
    // The time on the chip's clock.
    std::uint64_t Now() const { return m_clock(); }
    // Flash, EEPROM, lock bits and fuses.
    ChipMemory& Contents() { return m_memory; }
    const ChipMemory& Contents() const { return m_memory; }

    // --- settings
    // Both flash and EEPROM writes.
    void SetWriteTime(DWORD dwMilliseconds);
    void SetEraseTime(DWORD dwMilliseconds) { m_nEraseUs = std::uint64_t{dwMilliseconds} * 1000; }
    // Another part's signature, as the three bytes read at addresses 0 to 2.
    void SetSignature(const Signature& signature) { m_signature = signature; }
    void SetFaults(const Faults& faults);
    // What the chip answers where no data sheet says; takes effect at the
    // next start of programming mode.
    void SetLatitude(const ChipLatitude& latitude);
    const ChipLatitude& Latitude() const { return m_latitude; }
    // Called after every instruction that changed the non-volatile memory
    // (flash, EEPROM, lock bits or fuses), once the change is made.
    void SetOnMemoryChanged(std::function<void()> onChanged) { m_onMemoryChanged = std::move(onChanged); }

    // --- state
    bool ProgrammingEnabled() const { return m_bEnabled; }
    bool Busy() const;
    // Complete frames decoded as this instruction since construction.
    int SeenCount(Instruction kind) const;
    // Complete frames that had no effect: unknown, before Programming Enable,
    // lost to a busy chip, or writes to a locked chip.
    int IgnoredCount() const { return m_nIgnored; }

    // --- driven by the pins
    // Programming mode begins: frames count from here, and programming is
    // not enabled yet.
    void StartFrames();
    // Programming mode ends, or never began.
    void Disable() { m_bEnabled = false; }
    // Power went, or the memory was replaced: no write or erase goes on.
    void CancelOperation() { m_operation = Operation::None; }
    // An SCK edge the chip takes, with the level MOSI has at a rising one.
    void OnRisingEdge(bool bMosi);
    void OnFallingEdge();
    // The bit the chip puts on MISO; nullopt while it leaves MISO undriven.
    std::optional<bool> MisoBit() const
    {
        return m_bDrivesOut ? std::optional<bool>((m_byShiftOut & 0x80) != 0) : std::nullopt;
    }
    // Whether the MISO fault has struck: the chip's MISO is lost.
    bool MisoLost() const
    {
        return m_faults.nFramesBeforeMisoLost && m_nFramesSinceFaults >= *m_faults.nFramesBeforeMisoLost;
    }
    bool MisoLostLow() const { return m_faults.bMisoLostLow; }

private:
    enum class Operation { None, Write, Erase };

    // What goes out during the byte after byte nByte came in; nullopt:
    // MISO undriven.
    std::optional<BYTE> AnswerAfterByte(int nByte);
    // An answer byte no data sheet gives: by the latitude in force now.
    // byEcho is what the echo would be.
    std::optional<BYTE> OpenAnswer(std::optional<BYTE> byEcho);
    std::optional<BYTE> ReadAnswer(Instruction kind) const;
    bool Accepts(Instruction kind) const;
    bool IsBusyWith(Operation operation) const;
    bool LosesThisPulse();
    // The word address of a read or page write: bytes 2 and 3, over the
    // bank of the last Load Extended Address.
    UINT FrameWord() const;
    UINT FlashIndex() const;
    UINT EepromIndex() const;
    bool IsFaulty(Memory memory, UINT nIndex) const;
    BYTE ReadMemoryByte(Memory memory, UINT nIndex) const;
    BYTE ReadSignatureByte() const;
    void Execute();
    bool ExecuteWrite(Instruction kind);
    // Chip erase, with its fault where one is set.
    void EraseChip();
    // False: a fault kept the byte from taking.
    bool StoreByte(Memory memory, UINT nIndex, BYTE byValue);
    void WriteFlashPage();
    void WriteEepromPage();
    void StartOperation(Operation operation, std::uint64_t nDurationUs, Memory memory, UINT nFirst, UINT nCount);
    void MemoryChanged() const;

    Clock m_clock;
    const PartInfo* m_pPart;
    ChipMemory m_memory;
    std::uint64_t m_nFlashWriteUs;
    std::uint64_t m_nEepromWriteUs;
    std::uint64_t m_nEraseUs;
    Signature m_signature;
    Faults m_faults;
    ChipLatitude m_latitude;
    LatitudeBits m_bits{1};
    std::function<void()> m_onMemoryChanged;

    // Valid while in programming mode.
    bool m_bEnabled = false;
    int m_nBitsInFrame = 0;
    BYTE m_byShiftIn = 0;
    Frame m_abyFrame{};
    bool m_bKnownOpcode = false;
    bool m_bReadServed = false;
    BYTE m_byShiftOut = 0;
    bool m_bDrivesOut = true;
    std::optional<BYTE> m_byNextOut;
    bool m_bLoadOnFall = false;
    // For the echo fault: frames started while programming was not enabled,
    // and whether the last rising SCK edge was lost.
    int m_nDisabledFrames = 0;
    bool m_bPulseLost = false;
    // For the MISO fault: complete frames since SetFaults.
    int m_nFramesSinceFaults = 0;
    // A part without the echo after a frame it could not read, or after
    // its chip erase: nothing is obeyed until RESET is pulsed.
    bool m_bOutOfStep = false;
    bool m_bWantsReset = false;
    // Load Extended Address: kept until the next one, across RESET too (no
    // data sheet gives its value on entering programming mode).
    BYTE m_byExtendedAddress = 0;

    // The write or erase in progress, and the bytes it writes.
    Operation m_operation = Operation::None;
    std::uint64_t m_nOperationStart = 0;
    std::uint64_t m_nOperationUs = 0;
    Memory m_writeMemory = Memory::Flash;
    UINT m_nWriteFirst = 0;
    UINT m_nWriteCount = 0;

    std::array<int, kInstructionKinds> m_anSeen{};
    int m_nIgnored = 0;
};

}  // namespace simulator
