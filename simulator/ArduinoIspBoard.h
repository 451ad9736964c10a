// An Arduino running the ISP sketch, with its four wires on a simulated
// chip's pins, on the far side of a real pseudo-terminal: Quorix opens the
// terminal's slave through the host's own serial code, and the board serves
// STK500 version 1 on the master side from a thread of its own, the way the
// sketch does it (one command at a time, its answers, its waits, its
// address handling: word addresses for flash and for EEPROM).
//
// Opening the port resets the board, as DTR does on a real one: for the
// boot time after the open (on the machine's clock) the bootloader owns the
// line and every byte sent is lost. The open is heard through the port
// list's hook, at the moment the host's open returns.
//
// Every byte on the wire costs its time at the baud rate on the machine's
// clock, and so does the sketch's clocking of the chip (125 kHz) and its
// fixed waits; on a virtual clock that gives the time a run would take,
// while the bytes themselves cross the kernel's tty layer at once. A port
// set to another baud rate than the sketch's garbles every byte both ways.
#pragma once

#include "ChipPins.h"
#include "Machine.h"
#include "SimulatedSerialPorts.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simulator {

class ArduinoIspBoard : public platform::SimulatedSerialDevice {
public:
    static constexpr unsigned kSketchBaud = 19200;
    // The bootloader's time after a reset.
    static constexpr DWORD kBootMs = 1500;

    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit ArduinoIspBoard(ChipPins& chip, unsigned nBaud = kSketchBaud);
    ~ArduinoIspBoard() override;
    ArduinoIspBoard(const ArduinoIspBoard&) = delete;
    ArduinoIspBoard& operator=(const ArduinoIspBoard&) = delete;

    // --- faults
    // false: a board without the sketch (or a modem, a GPS): it never answers.
    void SetRunsSketch(bool bRuns) { m_bRunsSketch = bRuns; }
    // Pulled out once it has answered nCommands more commands.
    void UnplugAfter(int nCommands) { m_nUnplugAfter = nCommands; }
    // false: a board whose auto-reset is disabled (a capacitor on RESET):
    // opening the port does not reset it, and it answers at once.
    void SetResetsOnOpen(bool bResets) { m_bResetsOnOpen = bResets; }

    // --- records
    std::uint64_t BytesIn() const { return m_nBytesIn; }
    std::uint64_t BytesOut() const { return m_nBytesOut; }
    int Resets() const { return m_nResets; }
    bool InProgrammingMode() const { return m_bProgramming; }

    // --- SimulatedSerialDevice
    std::string TerminalPath() const override { return m_strSlavePath; }
    void OnOpened() override;

private:
    struct Restart {};

    void Serve();
    void Sketch();
    // One command of the sketch, its first byte taken.
    void Obey(BYTE byCommand);
    static BYTE Parameter(BYTE byParameter);
    void ProgramPage();
    void ReadPageCommand();
    BYTE Get();
    // A byte off the line, or the one kept across a reset; false when none
    // came within a short wait.
    bool Arrived(BYTE& by);
    std::vector<BYTE> Get(std::size_t nCount);
    bool EndOfCommand() { return Get() == 0x20; }
    void Send(const std::vector<BYTE>& reply);
    // The sketch's answers: "14 10", "14 b 10" and their NoSync when the
    // command did not end as it should.
    void Empty();
    void Reply(std::vector<BYTE> data, BYTE byStatus = 0x10);
    bool WrongBaud() const;
    bool Obeys() const;
    void Wire(std::size_t nBytes) const;

    BYTE Transfer(BYTE byOut);
    BYTE Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    void Lines();
    void StartProgramming();
    void EndProgramming();
    BYTE WriteFlash(const std::vector<BYTE>& data);
    BYTE WriteEeprom(const std::vector<BYTE>& data);
    std::vector<BYTE> ReadPage(BYTE byMemory, UINT nLength);

    ChipPins& m_chip;
    unsigned m_nBaud;
    int m_nMaster = -1;
    std::string m_strSlavePath;
    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bRunsSketch{true};
    std::atomic<int> m_nUnplugAfter{-1};
    std::atomic<std::uint64_t> m_nBytesIn{0};
    std::atomic<std::uint64_t> m_nBytesOut{0};
    std::atomic<int> m_nResets{0};
    std::atomic<bool> m_bResetsOnOpen{true};
    std::atomic<bool> m_bProgramming{false};
    std::atomic<std::uint64_t> m_nBootEndUs{0};
    int m_nResetSeen = 0;
    // A byte read across a reset, kept for the sketch that starts.
    int m_nPending = -1;

    // The sketch's state.
    ChipLines m_lines;
    UINT m_nHere = 0;
    UINT m_nPageBytes = 0;
    UINT m_nEepromBytes = 0;

    std::thread m_thread;
};

}  // namespace simulator
