// Pin-level model of the 1024-word (2 KB) target microcontroller in serial
// programming mode, as it hangs on the programming cable of a simulated port.
//
// Cable: SCK on D0, RESET on D1, MOSI on Strobe (pin 1), MISO on Ack (pin 10).
// While RESET is low the device is in programming mode: it clocks MOSI in on
// the rising edge of SCK, most significant bit first, and shifts MISO out on
// the falling edge. Instructions are four bytes, framed from the moment RESET
// fell. The device decodes the first byte of each frame; for a known opcode it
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
// arrived since RESET fell. During a chip erase every instruction is ignored;
// during a flash or EEPROM byte write the next write, erase or lock write is
// lost, and reading the byte being written gives 0xFF. Flash writes can only
// clear bits; an EEPROM write erases its byte first, so it stores the value
// as given. With lock bit 1 programmed, writes leave flash and EEPROM alone;
// with lock bit 2 programmed as well, reads of either return the complement
// of each stored byte, so they never match the contents. Lock writes take
// effect at once. A chip erase erases flash and EEPROM and clears the lock
// bits. The signature bytes stay readable in every lock mode.
//
// Faults can be switched on to stand for a worn or badly connected chip:
// writes that do not take, reads with a flipped bit, and a device that misses
// a clock pulse on every other Programming Enable.
//
// MISO floats high (the Ack input's pull-up) whenever the device does not
// drive it: RESET high, or the device unpowered, in which case it ignores its
// pins altogether.
#pragma once

#include "CableDevice.h"
#include "Types.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace simulator {

enum class Instruction {
    ProgrammingEnable,
    ChipErase,
    ReadFlash,
    WriteFlash,
    WriteLockBits,
    ReadSignature,
    ReadEeprom,
    WriteEeprom,
};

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

enum class LockState {
    Unlocked,
    ProgrammingDisabled,   // lock bit 1 programmed
    VerificationDisabled,  // lock bit 2 programmed as well
};

class TargetDevice : public platform::CableDevice {
public:
    static constexpr int kFlashWords = 1024;
    static constexpr int kFlashBytes = 2 * kFlashWords;
    static constexpr int kEepromBytes = 128;
    static constexpr DWORD kDefaultWriteTime = 4;
    static constexpr DWORD kDefaultEraseTime = 10;
    static constexpr std::array<BYTE, 3> kSignature = {0x1E, 0x91, 0x01};

    using Clock = std::function<DWORD()>;
    using FlashBytes = std::array<BYTE, kFlashBytes>;
    using EepromBytes = std::array<BYTE, kEepromBytes>;
    using Signature = std::array<BYTE, 3>;

    // clock: milliseconds, wrapping at 2^32 (the machine's tick count).
    explicit TargetDevice(Clock clock);

    // --- settings
    void SetWriteTime(DWORD dwMilliseconds) { m_dwWriteTime = dwMilliseconds; }
    void SetEraseTime(DWORD dwMilliseconds) { m_dwEraseTime = dwMilliseconds; }
    // Powering up with RESET already low starts programming mode afresh.
    void SetPowered(bool bPowered);
    bool IsPowered() const { return m_bPowered; }
    // Another part's signature, as the three bytes read at addresses 0 to 2.
    void SetSignature(const Signature& signature) { m_signature = signature; }
    void SetFaults(const Faults& faults);
    // Called after every instruction that changed the non-volatile memory
    // (flash, EEPROM or lock bits), once the change is made.
    void SetOnMemoryChanged(std::function<void()> onChanged) { m_onMemoryChanged = std::move(onChanged); }

    // --- persistence of the non-volatile memory: flash, lock bits, EEPROM.
    // Save writes a temporary file beside strPath and renames it over strPath.
    bool Save(const std::string& strPath) const { return WriteStateFile(strPath, StateFileContents()); }
    // The same in two steps, so that the file can be written elsewhere than
    // where the device runs: the contents now, the writing later.
    std::string StateFileContents() const;
    static bool WriteStateFile(const std::string& strPath, const std::string& strContents);
    // Also takes files saved before the device had an EEPROM; their EEPROM
    // comes up erased. A missing or malformed file leaves an erased, unlocked
    // device and returns false.
    bool Load(const std::string& strPath);

    // --- state
    const FlashBytes& Flash() const { return m_flash; }
    const EepromBytes& Eeprom() const { return m_eeprom; }
    LockState Lock() const;
    bool ProgrammingEnabled() const { return m_bEnabled; }
    bool Busy() const;
    // Complete frames decoded as this instruction since construction.
    int SeenCount(Instruction kind) const;
    // Complete frames that had no effect: unknown, before Programming Enable,
    // lost to a busy device, or writes to a locked device.
    int IgnoredCount() const { return m_nIgnored; }

    // --- CableDevice
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override;
    BYTE StatusPins() override;

private:
    enum class Operation { None, Write, Erase };

    bool DrivesMiso() const { return m_bPowered && m_bResetLow; }
    void StartFrames();
    void OnRisingEdge(bool bMosi);
    void OnFallingEdge();
    BYTE AnswerAfterByte(int nByte);
    std::optional<Instruction> Decode() const;
    bool Accepts(Instruction kind) const;
    bool IsBusyWith(Operation operation) const;
    bool LosesThisPulse();
    int FlashIndex() const;
    int EepromIndex() const;
    bool IsFaulty(Memory memory, int nIndex) const;
    BYTE ReadMemoryByte(Memory memory, int nIndex) const;
    BYTE ReadSignatureByte() const;
    void Execute();
    void WriteMemoryByte(Memory memory, int nIndex, BYTE byValue);
    void StartOperation(Operation operation, DWORD dwDuration);
    void EraseMemory();
    void MemoryChanged() const;

    Clock m_clock;
    DWORD m_dwWriteTime = kDefaultWriteTime;
    DWORD m_dwEraseTime = kDefaultEraseTime;
    bool m_bPowered = true;
    Signature m_signature = kSignature;
    Faults m_faults;
    std::function<void()> m_onMemoryChanged;

    // Non-volatile memory. Lock bits sit where the lock write instruction
    // carries them (bit 1 and bit 2); 1 means unprogrammed.
    FlashBytes m_flash{};
    EepromBytes m_eeprom{};
    BYTE m_byLockBits = 0;

    // Pin levels last seen.
    bool m_bSck = false;
    bool m_bResetLow = false;

    // Serial interface, valid while in programming mode.
    bool m_bEnabled = false;
    int m_nBitsInFrame = 0;
    BYTE m_byShiftIn = 0;
    std::array<BYTE, 4> m_abyFrame{};
    bool m_bKnownOpcode = false;
    bool m_bReadServed = false;
    BYTE m_byShiftOut = 0;
    BYTE m_byNextOut = 0;
    bool m_bLoadOnFall = false;
    // For the echo fault: frames started while programming was not enabled,
    // and whether the last rising SCK edge was lost.
    int m_nDisabledFrames = 0;
    bool m_bPulseLost = false;

    // The write or erase in progress.
    Operation m_operation = Operation::None;
    DWORD m_dwOperationStart = 0;
    DWORD m_dwOperationTime = 0;
    Memory m_writeMemory = Memory::Flash;
    int m_nWriteIndex = 0;

    std::array<int, 8> m_anSeen{};
    int m_nIgnored = 0;
};

}  // namespace simulator
