// The serial ports of the simulated PC, by the paths a user gives them
// ("/dev/ttyACM0"): absent, refused, held by another program, or with a
// device on them.
//
// A device either answers through a real pseudo-terminal (a board that
// speaks a protocol: opening the port opens the terminal's slave through
// the host's own serial code, and the device hears of it as a board hears
// DTR rise), or works on the modem lines alone, in-process (a pty has no
// modem lines), for the cables that this PC clocks through them. Every
// modem-line request costs the line-change time on the machine's clock, as
// each ioctl does on a real port; a USB adapter takes about a millisecond.
#pragma once

#include "SerialPort.h"

#include <map>
#include <mutex>
#include <string>

namespace platform {

class SimulatedSerialDevice {
public:
    virtual ~SimulatedSerialDevice() = default;
    // The terminal the host opens in the port's place; empty: the device
    // has modem lines only.
    virtual std::string TerminalPath() const { return {}; }
    // The port was opened, after the terminal was.
    virtual void OnOpened() {}
    // DTR, RTS and the break as the PC drives them.
    virtual void OnOutputsChanged(unsigned /*nLevels*/) {}
    // CTS, DSR, DCD and RI as the device drives them.
    virtual unsigned Inputs() { return 0; }
    // A device on a terminal whose modem lines reach it too; without, as on
    // a pseudo-terminal itself, they cannot be set.
    virtual bool HasModemLines() const { return false; }
};

class SimulatedSerialPorts : public SerialPorts {
public:
    enum class State { Available, Busy, Denied };

    // A port at strPath; pDevice (not owned) hangs on it, or nothing; the
    // kernel describes it as description says (its path is strPath).
    void Add(const std::string& strPath, State state, SimulatedSerialDevice* pDevice = nullptr,
             SerialPortInfo description = {});
    void Remove(const std::string& strPath);
    // A symlink at strLink to the port at strTarget, as udev makes them
    // under /dev/serial/by-id: opening or describing it is the target's.
    void AddLink(const std::string& strLink, const std::string& strTarget);
    // What each modem-line request costs on the machine's clock.
    void SetLineRequestUs(DWORD dwMicroseconds);
    // Modem-line requests made so far (TIOCMSET, break, TIOCMGET each one).
    std::uint64_t LineRequests() const;

    std::unique_ptr<SerialPort> Open(const std::string& strPath, unsigned nBaud) override;
    std::vector<std::string> List() override;
    SerialPortInfo Describe(const std::string& strPath) override;
    std::string DeviceOf(const std::string& strPath) override;

private:
    friend class SimulatedModemPort;
    friend class SimulatedTerminalPort;
    void CountRequest();
    bool Holds(const std::string& strPath, const SimulatedSerialDevice* pDevice) const;
    // The port a path names once a link is followed; m_mutex held.
    std::string Followed(const std::string& strPath) const;

    struct Entry {
        State state;
        SimulatedSerialDevice* pDevice;
        SerialPortInfo description;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Entry> m_ports;
    std::map<std::string, std::string> m_links;
    DWORD m_dwLineRequestUs = 0;
    std::uint64_t m_nLineRequests = 0;
};

}  // namespace platform
