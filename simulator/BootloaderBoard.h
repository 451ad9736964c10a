// An Arduino-style board whose chip carries a bootloader in its top pages,
// on the far side of a real pseudo-terminal: Quorix opens the terminal's
// slave through the host's own serial code, and the board serves the master
// side from a thread of its own. The bootloader's code (BootloaderCode) is
// one of its models: optiboot or ATmegaBOOT (Stk500v1BootloaderCode), the Mega
// 2560's (MegaBootloaderCode); it writes the chip's flash itself
// (SelfProgramming), as a bootloader does.
//
// The reset: the board's USB-serial chip drives RESET through a capacitor
// from DTR (or RTS, as some adapter cables wire it), so the moment that line
// becomes asserted resets the chip; opening the port asserts it, closing
// drops it. The chip then stays in reset and starts (low fuse FF: 65 ms and
// 16K clocks) before its code runs; a byte sent before is lost, a byte cut
// in half by the UART starting is garbage. The code decides what it hears
// after that: while it flashes its LED the UART holds a few bytes (2 or 3,
// a setting) and loses the rest; then it listens as long as its own waits
// say, and starts the sketch when they run out, when it leaves, or (its
// model says) on a protocol error. The sketch answers nothing, or prints
// its own output, until the next reset.
//
// Time: every byte costs its ten bits at the board's baud rate on the
// machine's clock, and the code's own work (the LED, a page written) its
// time there too; the waits are judged by when each byte came on that
// clock. A port set to another baud rate than the board's garbles every
// byte both ways.
//
// Faults and settings: auto-reset off (a capacitor on RESET, no DTR wire,
// the port held open by another program: nothing resets the chip), no
// modem lines (an adapter that cannot set DTR, or a pseudo-terminal: the
// open is then the only reset), the sketch's output, unplugged after a
// number of commands (the line hangs up), and a port that answers as a
// modem does.
#pragma once

#include "Machine.h"
#include "SelfProgramming.h"
#include "SimulatedSerialPorts.h"
#include "TargetDevice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace simulator {

// Thrown by a bootloader's code when it starts the sketch: at nAtUs on the
// machine's clock.
struct SketchStarts {
    std::uint64_t nAtUs;
};

// What a bootloader's code has of its board: its UART and the clock.
class BoardUart {
public:
    virtual ~BoardUart() = default;
    // The UART is on and the code busy elsewhere (its LED) for this long:
    // a few bytes are held, the rest lost. When it will listen.
    virtual std::uint64_t Hold(std::uint64_t nMicroseconds) = 0;
    // The UART is off this long (the code starts it after its LED): every
    // byte is lost. When it will listen.
    virtual std::uint64_t Ignore(std::uint64_t nMicroseconds) = 0;
    // The next byte heard; one that came after nDeadlineUs (0: no limit)
    // is left for the sketch, and SketchStarts{nDeadlineUs} thrown.
    virtual BYTE Get(std::uint64_t nDeadlineUs) = 0;
    virtual void Send(std::span<const BYTE> bytes) = 0;
    virtual std::uint64_t Now() const = 0;
    // The code busy this long (a page erased and written, an EEPROM byte).
    virtual void Busy(std::uint64_t nMicroseconds) = 0;
    // Bytes heard since the reset.
    virtual std::uint64_t BytesSinceReset() const = 0;
    // A command begins (the unplug fault counts them).
    virtual void CommandBegins() = 0;
};

// A bootloader's code, run from each reset until it starts the sketch.
class BootloaderCode {
public:
    virtual ~BootloaderCode() = default;
    // Throws SketchStarts when it leaves.
    virtual void Run(BoardUart& uart, SelfProgramming& chip) = 0;
};

class BootloaderBoard : public platform::SimulatedSerialDevice, private BoardUart {
public:
    enum class ResetLine { Dtr, Rts };
    struct Setup {
        unsigned nBaud = 115200;
        std::uint32_t nClockHz = 16000000;
        ResetLine resetLine = ResetLine::Dtr;
        // Bytes the UART holds while the code does not read (2 or 3).
        std::size_t nUartHolds = 3;
    };

    // Throws std::runtime_error when no pseudo-terminal can be had. The
    // machine's clock is the board's, whether or not it is installed.
    BootloaderBoard(platform::Machine& machine, TargetDevice& chip, std::unique_ptr<BootloaderCode> pCode,
                    const Setup& setup);
    ~BootloaderBoard() override;
    BootloaderBoard(const BootloaderBoard&) = delete;
    BootloaderBoard& operator=(const BootloaderBoard&) = delete;

    SelfProgramming& Chip() { return m_self; }
    BootloaderCode& Code() { return *m_pCode; }

    // --- settings and faults
    void SetAutoReset(bool bResets) { m_bAutoReset = bResets; }
    void SetModemLines(bool bHas) { m_bModemLines = bHas; }
    void SetUartHolds(std::size_t nBytes) { m_nUartHolds = nBytes; }
    void SetSketchOutput(const std::string& strText);
    // Pulled out as a command begins, once nCommands more have begun.
    void UnplugAfter(int nCommands) { m_nUnplugAfter = nCommands; }
    // The port answers as a modem does, whatever comes.
    void SetAnswersAsModem(bool bModem) { m_bModem = bModem; }

    // --- records
    std::uint64_t BytesIn() const { return m_nBytesIn; }
    std::uint64_t BytesOut() const { return m_nBytesOut; }
    int Resets() const { return m_nResets; }
    bool InBootloader() const { return m_bInBootloader; }
    // Whether the sketch runs now on the machine's clock: the bootloader
    // has left, or its wait for the next byte has run out.
    bool SketchRuns() const;
    // Times the bootloader was seen to start the sketch (by a byte that
    // came after its wait ran out, or by leaving).
    int SketchStartCount() const { return m_nSketchStarts; }

    // --- SimulatedSerialDevice
    std::string TerminalPath() const override { return m_strSlavePath; }
    void OnOpened() override;
    void OnOutputsChanged(unsigned nLevels) override;
    bool HasModemLines() const override { return m_bModemLines; }

private:
    struct Restart {};
    struct Stopped {};
    struct Arrival {
        BYTE by;
        std::uint64_t nAtUs;
    };

    void Serve();
    void RunBootloader();
    void RunSketch();
    void Reset();
    // Throws Restart after a reset since the last look, Stopped when the
    // board goes.
    void CheckEvents();
    // One byte off the line within dwWaitMs of real time; false: none.
    bool Pull(DWORD dwWaitMs, Arrival& arrival);
    // Every byte on the line now, into what the code hears.
    void DrainLine();
    void Hear(const Arrival& arrival);
    std::uint64_t ByteUs() const;
    void Wire(std::size_t nBytes) const;
    std::uint64_t Clock() const { return m_machine.Microseconds(); }
    void Wait(std::uint64_t nMicroseconds) const;
    // The machine's clock brought up to the code's own time.
    void CatchUp();
    bool WrongBaud() const;
    void Answer(std::span<const BYTE> bytes);
    void Answer(const std::string& strText);

    // --- BoardUart
    std::uint64_t Hold(std::uint64_t nMicroseconds) override;
    std::uint64_t Ignore(std::uint64_t nMicroseconds) override;
    BYTE Get(std::uint64_t nDeadlineUs) override;
    void Send(std::span<const BYTE> bytes) override;
    std::uint64_t Now() const override;
    void Busy(std::uint64_t nMicroseconds) override;
    std::uint64_t BytesSinceReset() const override { return m_nHeardSinceReset; }
    void CommandBegins() override;

    platform::Machine& m_machine;
    SelfProgramming m_self;
    std::unique_ptr<BootloaderCode> m_pCode;
    Setup m_setup;
    int m_nMaster = -1;
    std::string m_strSlavePath;

    std::atomic<bool> m_bStopping{false};
    std::atomic<bool> m_bAutoReset{true};
    std::atomic<bool> m_bModemLines{true};
    std::atomic<std::size_t> m_nUartHolds;
    std::atomic<int> m_nUnplugAfter{-1};
    std::atomic<bool> m_bModem{false};
    mutable std::mutex m_mutex;
    std::string m_strSketchOutput;

    // The reset line as the host drives it, and the resets it gave.
    bool m_bLineAsserted = false;
    std::atomic<int> m_nResets{0};
    std::atomic<std::uint64_t> m_nResetUs{0};
    int m_nResetsSeen = 0;

    // What the code hears, on the board's thread: bytes off the line not
    // yet judged, and those judged heard, with when the code may take them.
    std::deque<Arrival> m_line;
    std::deque<Arrival> m_heard;
    std::uint64_t m_nUartOnUs = 0;
    std::uint64_t m_nHoldUntilUs = 0;
    std::size_t m_nHeld = 0;
    // Where the code is in its own time: from its start after the reset,
    // on through its LED, each byte it takes and its own work; the clock
    // never behind it when the code answers.
    std::uint64_t m_nCodeTimeUs = 0;
    std::uint64_t m_nHeardSinceReset = 0;

    std::atomic<bool> m_bInBootloader{false};
    // The end of the wait the code is in; 0: none.
    std::atomic<std::uint64_t> m_nWaitEndUs{0};
    std::atomic<int> m_nSketchStarts{0};
    std::atomic<std::uint64_t> m_nBytesIn{0};
    std::atomic<std::uint64_t> m_nBytesOut{0};
    std::thread m_thread;
};

}  // namespace simulator
