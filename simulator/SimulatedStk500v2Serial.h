// An STK500 version 2 programmer on a serial line (built like the clones
// on a USB-serial bridge: a fixed baud rate, 115200 unless told otherwise;
// the Pololu programmers' SCK_DURATION table), with a chip on its ISP
// cable, on the far side of a real pseudo-terminal: Quorix opens the
// terminal's slave through the host's own serial code, and the programmer
// serves the framed messages on the master side from a thread of its own.
//
// Receiving: bytes before 1B are skipped, a header without its token (0E)
// or with a size over 275 is noise, a message with another checksum is
// answered B0 C1 under the sequence number it came with; a good one gets
// the command set's answer (Stk500v2Firmware) under its own number. Every
// byte on the line costs its ten bits at the baud rate on the machine's
// clock; a port set to another rate garbles every byte both ways. Opening
// the port resets nothing (a dedicated programmer).
//
// Its faults: unplugged after a number of messages (the line hangs up);
// silent (no programmer there, or one busy); a foreign device that answers
// text; the next messages heard with a checksum error (B0 C1), or answered
// with a wrong checksum; and the firmware's own (no target supply, a
// command it lacks).
#pragma once

#include "ChipPins.h"
#include "Machine.h"
#include "SimulatedSerialPorts.h"
#include "Stk500v2Firmware.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace simulator {

class SimulatedStk500v2Serial : public platform::SimulatedSerialDevice {
public:
    static constexpr unsigned kBaud = 115200;
    enum class Behaviour { Programmer, Silent, Foreign };

    // Throws std::runtime_error when no pseudo-terminal can be had.
    SimulatedStk500v2Serial(platform::Machine& machine, ChipPins& chip, unsigned nBaud = kBaud);
    ~SimulatedStk500v2Serial() override;
    SimulatedStk500v2Serial(const SimulatedStk500v2Serial&) = delete;
    SimulatedStk500v2Serial& operator=(const SimulatedStk500v2Serial&) = delete;

    Stk500v2Firmware& Firmware() { return m_firmware; }
    // The rate of an SCK_DURATION value on this programmer.
    static std::uint32_t SckHzOf(BYTE byDuration);

    // --- faults
    void SetBehaviour(Behaviour behaviour) { m_behaviour = behaviour; }
    // Pulled out once it has answered nMessages more messages.
    void UnplugAfter(int nMessages) { m_nUnplugAfter = nMessages; }
    // The next nMessages are heard with a checksum error.
    void GarbleIncoming(int nMessages) { m_nGarbleIn = nMessages; }
    // The next nAnswers go out with a wrong checksum.
    void GarbleAnswers(int nAnswers) { m_nGarbleOut = nAnswers; }

    // --- records
    std::uint64_t BytesIn() const { return m_nBytesIn; }
    std::uint64_t BytesOut() const { return m_nBytesOut; }
    int Messages() const { return m_nMessages; }
    int ChecksumErrors() const { return m_nChecksumErrors; }

    // --- SimulatedSerialDevice
    std::string TerminalPath() const override { return m_strSlavePath; }

private:
    void Serve();
    // A byte off the line; false when none came within a short wait.
    bool Arrived(BYTE& by);
    // One byte into the message being received, which it may complete.
    void Take(BYTE by, std::vector<BYTE>& message);
    void Heard(const std::vector<BYTE>& message);
    void Send(std::vector<BYTE> message);
    bool WrongBaud() const;
    void Wire(std::size_t nBytes) const;

    platform::Machine& m_machine;
    Stk500v2Firmware m_firmware;
    unsigned m_nBaud;
    int m_nMaster = -1;
    std::string m_strSlavePath;
    std::atomic<bool> m_bStopping{false};
    std::atomic<Behaviour> m_behaviour{Behaviour::Programmer};
    std::atomic<int> m_nUnplugAfter{-1};
    std::atomic<int> m_nGarbleIn{0};
    std::atomic<int> m_nGarbleOut{0};
    std::atomic<std::uint64_t> m_nBytesIn{0};
    std::atomic<std::uint64_t> m_nBytesOut{0};
    std::atomic<int> m_nMessages{0};
    std::atomic<int> m_nChecksumErrors{0};
    std::thread m_thread;
};

}  // namespace simulator
