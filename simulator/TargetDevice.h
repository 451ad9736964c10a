// Pin-level model of an AVR chip of the parts table in serial programming
// mode, as it sits on a programming cable; by default the design's 2 KB
// part. Everything that differs from part to part comes from the part's row.
//
// While RESET is low the chip is in programming mode: it clocks MOSI in on
// the rising edge of SCK, most significant bit first, and shifts MISO out on
// the falling edge. Instructions are four bytes, framed from the moment RESET
// fell. The chip decodes the first byte of each frame; for a known opcode it
// answers each byte with the one received before it in the same frame (so
// Programming Enable echoes 0x53 during its third byte), and a read that it
// obeys puts its data into the fourth byte instead; an ignored instruction is
// only echoed. The first byte of every frame, and every byte of a frame whose
// first byte is no known opcode, are answered with zeros: a plain byte echo
// would return 0x53 in the third byte even with the frame off by whole bytes.
// So only a frame in step echoes 0x53; a stray clock pulse shifts the frame
// and kills the echo, and one more SCK pulse per retry brings the frame back
// in step within 32 attempts.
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
// Fuses are latched at power-up and whenever programming mode begins or
// ends, so a written fuse acts once programming mode is left. A chip whose
// latched fuses disable RESET, turn on debugWIRE, turn off serial
// programming or select a clock the simulated board does not have (it has
// no crystal and no external clock) never enters programming mode again: it
// ignores RESET and never drives MISO.
//
// SCK timing: the chip runs at the clock its latched fuses select. The
// shortest SCK high and low phase seen in programming mode are recorded;
// with enforcement on, a phase shorter than the data sheets' minimum (2
// clock cycles, 3 from 12 MHz) makes the chip miss the edge that ends it.
//
// Faults can be switched on to stand for a worn or badly connected chip:
// writes that do not take, reads with a flipped bit, and a chip that misses
// a clock pulse on every other Programming Enable.
//
// MISO floats high (the Ack input's pull-up) whenever the chip does not
// drive it: RESET high, cut off, or unpowered, in which case it ignores its
// pins altogether.
#pragma once

#include "CableDevice.h"
#include "ChipInstructions.h"
#include "ChipMemory.h"
#include "ChipPins.h"
#include "ChipStateFile.h"
#include "Parts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace simulator {

enum class Memory { Flash, Eeprom };

// Faults a test can switch on. The write and read faults hit every byte that
// matches both filters.
struct Faults {
    // A byte write runs its full write time but the cell keeps its old value.
    bool bWritesDontTake = false;
    // The bit (0 to 7) that comes back inverted in every byte read; -1: none.
    int nFlippedReadBit = -1;
    // While programming is not enabled, the first SCK pulse of every other
    // frame is lost (the first frame after SetFaults loses it), so only every
    // other Programming Enable is echoed. The programmer's retry pulse after
    // the missing echo brings the frame back in step.
    bool bEchoEveryOtherTime = false;
    // Filters: the memory, and the byte address within it (flash: twice the
    // word address, plus one for the high byte); unset: any.
    std::optional<Memory> memory;
    std::optional<int> nAddress;
};

class TargetDevice : public ChipPins, public platform::CableDevice {
public:
    // The design's part.
    static constexpr int kFlashWords = 1024;
    static constexpr int kFlashBytes = 2 * kFlashWords;
    static constexpr int kEepromBytes = 128;
    static constexpr DWORD kDefaultWriteTime = 4;
    static constexpr DWORD kDefaultEraseTime = 10;
    static constexpr std::array<BYTE, 3> kSignature = {0x1E, 0x91, 0x01};

    // Microseconds since any fixed moment (the machine's Microseconds()).
    using Clock = std::function<std::uint64_t()>;
    using Signature = ::Signature;

    explicit TargetDevice(Clock clock, const PartInfo& part = DesignPart());

    const PartInfo& Part() const { return *m_pPart; }

    // --- settings
    // Both flash and EEPROM writes; the part's waits by default.
    void SetWriteTime(DWORD dwMilliseconds);
    void SetEraseTime(DWORD dwMilliseconds) { m_nEraseUs = std::uint64_t{dwMilliseconds} * 1000; }
    // The chip's supply. Powering up with RESET already low starts
    // programming mode afresh.
    void SetPowered(bool bPowered);
    bool IsPowered() const { return m_bSupply; }
    // Another part's signature, as the three bytes read at addresses 0 to 2.
    void SetSignature(const Signature& signature) { m_signature = signature; }
    void SetFaults(const Faults& faults);
    void SetEnforceSckTiming(bool bEnforce) { m_bEnforceSckTiming = bEnforce; }
    // Called after every instruction that changed the non-volatile memory
    // (flash, EEPROM, lock bits or fuses), once the change is made.
    void SetOnMemoryChanged(std::function<void()> onChanged) { m_onMemoryChanged = std::move(onChanged); }
    // Called with true at the first SCK edge of programming mode (RESET
    // low on a powered chip that answers: a port that merely starts with
    // its lines low talks to nobody), before that edge is taken and with
    // the fuses latched again after the call; and with false once
    // programming mode has ended. Whoever shares the chip syncs its memory
    // there.
    void SetOnProgrammingMode(std::function<void(bool)> onMode) { m_onProgrammingMode = std::move(onMode); }

    // --- persistence of the non-volatile memory
    bool Save(const std::string& strPath) const;
    std::string StateFileContents() const { return simulator::StateFileContents(m_memory); }
    // A missing or malformed file leaves an erased, unlocked chip with its
    // factory fuses and returns false.
    bool Load(const std::string& strPath);
    // Missing and Damaged leave the chip as it was; strReason says why.
    LoadResult LoadFile(const std::string& strPath, std::string& strReason);

    // --- state
    const std::vector<BYTE>& Flash() const { return m_memory.Flash(); }
    const std::vector<BYTE>& Eeprom() const { return m_memory.Eeprom(); }
    const ChipMemory::Fuses& Fuses() const { return m_memory.FuseBytes(); }
    BYTE LockBits() const { return m_memory.LockBits(); }
    LockState Lock() const { return m_memory.Lock(); }
    bool ProgrammingEnabled() const { return m_bEnabled; }
    // Latched fuses that keep the chip out of programming mode.
    bool IsCutOff() const { return m_bCutOff; }
    bool Busy() const;
    // The chip's clock under its latched fuses.
    std::uint32_t ClockKHz() const;
    // The shortest SCK phases seen in programming mode; nullopt: none yet.
    std::optional<std::uint64_t> ShortestSckHighUs() const { return m_shortestHigh; }
    std::optional<std::uint64_t> ShortestSckLowUs() const { return m_shortestLow; }
    // Complete frames decoded as this instruction since construction.
    int SeenCount(Instruction kind) const;
    // Complete frames that had no effect: unknown, before Programming Enable,
    // lost to a busy chip, or writes to a locked chip.
    int IgnoredCount() const { return m_nIgnored; }

    // --- ChipPins
    void SetLines(const ChipLines& lines) override;
    std::optional<bool> Miso() const override;

    // --- CableDevice: the default cable, SCK on D0, RESET on D1, MOSI on
    // Strobe and MISO on Ack.
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override;
    BYTE StatusPins() override;

private:
    enum class Operation { None, Write, Erase };

    bool Powered() const { return m_bSupply && m_lines.bPowered; }
    bool InProgrammingMode() const { return Powered() && !m_lines.bReset && m_bInMode; }
    void OnPowerChanged();
    void EnterProgrammingMode();
    void OpenSession();
    void LeaveProgrammingMode();
    void Latch();
    bool MissesEdge(bool bRising);
    void StartFrames();
    void OnRisingEdge(bool bMosi);
    void OnFallingEdge();
    BYTE AnswerAfterByte(int nByte);
    std::optional<BYTE> ReadAnswer(Instruction kind) const;
    bool Accepts(Instruction kind) const;
    bool IsBusyWith(Operation operation) const;
    bool LosesThisPulse();
    UINT FlashIndex() const;
    UINT EepromIndex() const;
    bool IsFaulty(Memory memory, UINT nIndex) const;
    BYTE ReadMemoryByte(Memory memory, UINT nIndex) const;
    BYTE ReadSignatureByte() const;
    void Execute();
    bool ExecuteWrite(Instruction kind);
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
    bool m_bEnforceSckTiming = false;
    std::function<void()> m_onMemoryChanged;
    std::function<void(bool)> m_onProgrammingMode;

    // Fuses as the chip runs with them.
    ChipMemory::Fuses m_latched{};
    bool m_bCutOff = false;

    bool m_bSupply = true;
    ChipLines m_lines;
    bool m_bInMode = false;
    bool m_bSessionOpen = false;

    // SCK timing in programming mode.
    std::uint64_t m_nLastSckEdgeUs = 0;
    std::optional<std::uint64_t> m_shortestHigh;
    std::optional<std::uint64_t> m_shortestLow;

    // Serial interface, valid while in programming mode.
    bool m_bEnabled = false;
    int m_nBitsInFrame = 0;
    BYTE m_byShiftIn = 0;
    Frame m_abyFrame{};
    bool m_bKnownOpcode = false;
    bool m_bReadServed = false;
    BYTE m_byShiftOut = 0;
    BYTE m_byNextOut = 0;
    bool m_bLoadOnFall = false;
    // For the echo fault: frames started while programming was not enabled,
    // and whether the last rising SCK edge was lost.
    int m_nDisabledFrames = 0;
    bool m_bPulseLost = false;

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
