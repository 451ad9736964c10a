// The serial line to an Arduino board whose bootloader is the programmer:
// its port opened raw at one baud rate, the board reset from Quorix's side,
// and bytes both ways, each read bounded, with their counts.
//
// The reset: the board's USB-serial chip pulses RESET when DTR (or RTS, on
// some adapter cables) becomes asserted, so both are dropped, the capacitor
// given its time, both raised, and the chip's start-up waited out with what
// came meanwhile thrown away; a port that is already open elsewhere gets no
// reset from an open, which is why Quorix gives one itself. A port without
// modem-control lines (a pseudo-terminal, some adapters) cannot be reset
// so: its open was the only reset, and the start-up is waited from then.
//
// A port that goes away (unplugged, closed under it) throws
// CProgrammerError naming it; nothing read is ever taken from a port that
// failed.
#pragma once

#include "Programmer.h"
#include "SerialPort.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CBoardLine {
public:
    // The capacitor's time with DTR and RTS dropped, and the chip's
    // start-up after they rise (65 ms and 16K clocks with low fuse FF:
    // nothing sent earlier is heard, and a byte cut in half is garbage).
    static constexpr DWORD kDropMs = 100;
    static constexpr DWORD kStartUpMs = 100;

    // Opens strPath at nBaud; throws CProgrammerError with the port's own
    // words (no such port, no permission, busy) when it cannot.
    CBoardLine(std::string strPath, unsigned nBaud);

    // The reset; false where the port has no modem lines and the open was
    // the reset.
    bool Reset();
    bool HasModemLines() const { return m_bModemLines; }

    void Send(std::span<const BYTE> bytes);
    // Up to nCount bytes, the first within dwFirstMs and each next within
    // dwNextMs; fewer when the line falls silent.
    std::vector<BYTE> Receive(std::size_t nCount, DWORD dwFirstMs, DWORD dwNextMs);
    // Whatever the line carries until it has been quiet for dwQuietMs, at
    // most nMost bytes.
    std::vector<BYTE> Drain(DWORD dwQuietMs, std::size_t nMost = 4096);

    const std::string& Path() const { return m_strPath; }
    unsigned Baud() const { return m_nBaud; }
    std::uint64_t BytesSent() const { return m_nBytesSent; }
    std::uint64_t BytesReceived() const { return m_nBytesReceived; }
    // The port failed: throws, with what to do.
    [[noreturn]] void Failed();

private:
    std::string m_strPath;
    unsigned m_nBaud;
    std::unique_ptr<platform::SerialPort> m_pPort;
    // When it was opened, on the machine's clock.
    std::uint64_t m_nOpenedUs = 0;
    bool m_bModemLines = true;
    bool m_bBroken = false;
    std::uint64_t m_nBytesSent = 0;
    std::uint64_t m_nBytesReceived = 0;
};
