// Pin-level model of an AVR chip in serial programming mode, as it sits on
// a programming cable; by default the design's 2 KB part. Everything that
// differs from part to part comes from the chip's own row (ChipFacts).
//
// While RESET is low on a powered chip, the chip is in programming mode and
// its serial interface (ChipSerialInterface: the bit stream, the
// instructions and what they do to the memory) takes the SCK edges. A clock
// edge in the same instant as a RESET change is no bit.
//
// Fuses are latched at power-up and whenever programming mode begins or
// ends, so a written fuse acts once programming mode is left; on a part
// whose row says so (the AT90S2323's FSTRT, the AT90S2343's RCEN) only at
// power-up. A chip whose latched fuses disable RESET, turn on debugWIRE,
// turn off serial programming, select a reserved clock or one the
// simulated board does not have (it has no crystal and no external clock)
// never enters programming mode again: it ignores RESET and never drives
// MISO. A part without clock fuses sits on a board with the crystal it
// needs (kCrystalKHz).
//
// SCK timing: the chip runs at the clock its latched fuses select (an
// internal oscillator, at the latitude's share of its nominal clock, or
// the board's clock), or a given share of it, and SckTiming records and,
// when asked, enforces the SCK phases it sees, timed by a clock in
// nanoseconds.
//
// MISO floats high (the Ack input's pull-up) whenever the chip does not
// drive it: RESET high, cut off, or unpowered, in which case it ignores its
// pins altogether; and from the moment a MISO fault strikes (Faults), high
// or held low as the fault says.
#pragma once

#include "CableDevice.h"
#include "ChipFacts.h"
#include "ChipMemory.h"
#include "ChipPins.h"
#include "ChipSerialInterface.h"
#include "ChipStateFile.h"
#include "SckTiming.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace simulator {

class TargetDevice : public ChipPins, public platform::CableDevice {
public:
    // The design's part.
    static constexpr int kFlashWords = 1024;
    static constexpr int kFlashBytes = 2 * kFlashWords;
    static constexpr int kEepromBytes = 128;
    static constexpr DWORD kDefaultWriteTime = 4;
    static constexpr DWORD kDefaultEraseTime = 10;
    static constexpr std::array<BYTE, 3> kSignature = {0x1E, 0x91, 0x01};

    using Clock = ChipSerialInterface::Clock;
    using Signature = ChipSerialInterface::Signature;

    // The crystal on the board of a part that has no clock of its own: the
    // AT90S parts are all made for 4 MHz at least.
    static constexpr std::uint32_t kCrystalKHz = 4000;

    explicit TargetDevice(Clock clock, const ChipFacts& chip = DesignChip());

    const ChipFacts& Chip() const { return m_serial.Chip(); }

    // --- settings
    // Both flash and EEPROM writes; the data sheet's waits (or the
    // latitude's share of them) by default.
    void SetWriteTime(DWORD dwMilliseconds) { m_serial.SetWriteTime(dwMilliseconds); }
    void SetEraseTime(DWORD dwMilliseconds) { m_serial.SetEraseTime(dwMilliseconds); }
    // The chip's supply. Powering up with RESET already low starts
    // programming mode afresh.
    void SetPowered(bool bPowered);
    bool IsPowered() const { return m_bSupply; }
    // Another part's signature, as the three bytes read at addresses 0 to 2.
    void SetSignature(const Signature& signature) { m_serial.SetSignature(signature); }
    // Fuse bytes as another programmer left them; outside programming mode
    // the chip runs with them at once.
    void SetFuses(const ChipMemory::Fuses& fuses);
    void SetFaults(const Faults& faults) { m_serial.SetFaults(faults); }
    // What the chip answers where no data sheet says, how long its writes
    // take and how fast its RC oscillators run (ChipLatitude).
    void SetLatitude(const ChipLatitude& latitude) { m_serial.SetLatitude(latitude); }
    const ChipLatitude& Latitude() const { return m_serial.Latitude(); }
    void SetEnforceSckTiming(bool bEnforce) { m_sckTiming.SetEnforce(bEnforce); }
    // The clock SCK phases are timed by, in nanoseconds; by default the
    // chip's own clock's microseconds, which cannot tell phases shorter
    // than one.
    void SetSckClock(Clock nanoseconds) { m_sckClock = std::move(nanoseconds); }
    // A crystal or external clock on the board, in kHz; 0 (the default):
    // none, and a chip whose fuses select one is cut off; a part without
    // clock fuses runs on kCrystalKHz then.
    void SetBoardClockKHz(std::uint32_t nKHz);
    // The chip's oscillator runs at this many percent of what its fuses
    // select: an RC oscillator off its calibration, a crystal slower than
    // believed. 100 by default.
    void SetClockPercent(std::uint32_t nPercent) { m_nClockPercent = nPercent; }
    // Called after every instruction that changed the non-volatile memory
    // (flash, EEPROM, lock bits or fuses), once the change is made.
    void SetOnMemoryChanged(std::function<void()> onChanged)
    {
        m_onMemoryChanged = onChanged;
        m_serial.SetOnMemoryChanged(std::move(onChanged));
    }
    // Called with true at the first SCK edge of programming mode (RESET
    // low on a powered chip that answers: a port that merely starts with
    // its lines low talks to nobody), before that edge is taken and with
    // the fuses latched again after the call; and with false once
    // programming mode has ended. Whoever shares the chip syncs its memory
    // there. The chip's own code opens and closes its sessions through it
    // too.
    void SetOnProgrammingMode(std::function<void(bool)> onMode) { m_onProgrammingMode = std::move(onMode); }

    // --- the chip's own code (a bootloader in its boot section), which
    // reads and writes the memory as LPM and SPM do, through no pins: its
    // rules are its model's (SelfProgramming). Its session begins and ends
    // as programming mode's does, so whoever shares the chip syncs it; each
    // write it makes is told as an instruction's is.
    void BeginOwnCode();
    void EndOwnCode();
    ChipMemory& OwnMemory() { return m_serial.Contents(); }
    void OwnMemoryChanged() const;

    // --- persistence of the non-volatile memory
    bool Save(const std::string& strPath) const;
    std::string StateFileContents() const { return simulator::StateFileContents(Contents()); }
    // A missing or malformed file leaves an erased, unlocked chip with its
    // factory fuses and returns false.
    bool Load(const std::string& strPath);
    // Missing and Damaged leave the chip as it was; strReason says why.
    LoadResult LoadFile(const std::string& strPath, std::string& strReason);

    // --- state
    const std::vector<BYTE>& Flash() const { return Contents().Flash(); }
    const std::vector<BYTE>& Eeprom() const { return Contents().Eeprom(); }
    const ChipMemory::Fuses& Fuses() const { return Contents().FuseBytes(); }
    BYTE LockBits() const { return Contents().LockBits(); }
    LockState Lock() const { return Contents().Lock(); }
    bool ProgrammingEnabled() const { return m_serial.ProgrammingEnabled(); }
    // Latched fuses that keep the chip out of programming mode.
    bool IsCutOff() const { return m_bCutOff; }
    bool Busy() const { return m_serial.Busy(); }
    // The chip's clock under its latched fuses, the latitude's and
    // SetClockPercent's shares applied.
    std::uint32_t ClockKHz() const;
    // The shortest SCK phases seen in programming mode, in nanoseconds;
    // nullopt: none yet.
    std::optional<std::uint64_t> ShortestSckHighNs() const { return m_sckTiming.ShortestHighNs(); }
    std::optional<std::uint64_t> ShortestSckLowNs() const { return m_sckTiming.ShortestLowNs(); }
    // Complete frames decoded as this instruction since construction.
    int SeenCount(Instruction kind) const { return m_serial.SeenCount(kind); }
    // Complete frames that had no effect: unknown, before Programming Enable,
    // lost to a busy chip, or writes to a locked chip.
    int IgnoredCount() const { return m_serial.IgnoredCount(); }

    // --- ChipPins
    void SetLines(const ChipLines& lines) override;
    std::optional<bool> Miso() const override;

    // --- CableDevice: the default cable, SCK on D0, RESET on D1, MOSI on
    // Strobe and MISO on Ack.
    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override;
    BYTE StatusPins() override;

private:
    const ChipMemory& Contents() const { return m_serial.Contents(); }
    bool Powered() const { return m_bSupply && m_lines.bPowered; }
    bool InProgrammingMode() const { return Powered() && !m_lines.bReset && m_bInMode; }
    void OnPowerChanged();
    void EnterProgrammingMode();
    void OpenSession();
    void LeaveProgrammingMode();
    void Latch();
    // What the fuses run the chip on; a part without clock fuses: the
    // board's crystal.
    ClockChoice ClockOf(const ChipMemory::Fuses& fuses) const;
    // Programming mode began or ended: the fuses latch again, except on a
    // part that latches them at power-up only.
    void LatchOnModeChange();
    std::uint64_t SckNow() const;

    ChipSerialInterface m_serial;
    SckTiming m_sckTiming;
    Clock m_sckClock;
    std::uint32_t m_nBoardClockKHz = 0;
    std::uint32_t m_nClockPercent = 100;
    std::function<void(bool)> m_onProgrammingMode;
    std::function<void()> m_onMemoryChanged;
    bool m_bOwnCode = false;

    // Fuses as the chip runs with them, and the clock they select (kept:
    // every SCK edge asks for it).
    ChipMemory::Fuses m_latched{};
    ClockChoice m_latchedClock{};
    bool m_bCutOff = false;

    bool m_bSupply = true;
    ChipLines m_lines;
    bool m_bInMode = false;
    bool m_bSessionOpen = false;
};

}  // namespace simulator
