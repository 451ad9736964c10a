// A serial port as the programmers that hang on one use it: raw bytes at a
// baud rate (a board that speaks a protocol), or its modem lines alone (a
// cable of resistors clocked by this PC).
//
// Modem lines are logical levels: 1 = asserted (DTR, RTS), break on (TXD),
// active (CTS, DSR, DCD, RI). Outputs are set all at once from the levels
// the caller keeps, never read back and changed: a USB adapter answers
// every line request with a round trip of its own.
//
// Failures return false (or null, or -1) with the last error set to the
// errno that says why, and its detail to words for the user: ENOENT no such
// port, EACCES no permission, EBUSY another program holds it, EIO the port
// went away (unplugged).
#pragma once

#include "Types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum ModemLine : unsigned {
    kLineDtr = 0x01,
    kLineRts = 0x02,
    kLineTxdBreak = 0x04,
    kLineCts = 0x10,
    kLineDsr = 0x20,
    kLineDcd = 0x40,
    kLineRi = 0x80,
};
inline constexpr unsigned kModemOutputs = kLineDtr | kLineRts | kLineTxdBreak;

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Up to nCount bytes that arrive within dwTimeoutMs of the call (fewer,
    // possibly none, once it has passed); -1 when the port failed.
    virtual int Read(BYTE* pData, std::size_t nCount, DWORD dwTimeoutMs) = 0;
    // All nCount bytes on their way.
    virtual bool Write(const BYTE* pData, std::size_t nCount) = 0;
    // Forgets whatever has arrived and not been read.
    virtual bool DiscardInput() = 0;
    // DTR, RTS and the break to exactly these levels (other bits ignored):
    // one request for DTR and RTS, one for the break, each only when it
    // changes (DTR and RTS always the first time: opening raised them).
    virtual bool SetOutputs(unsigned nLevels) = 0;
    // CTS, DSR, DCD and RI as they are now.
    virtual bool ReadInputs(unsigned& nLevels) = 0;
};

// The serial ports of a machine.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // Opens strPath raw, 8N1, at nBaud, and holds it exclusively; null with
    // the last error and its detail set when it cannot.
    virtual std::unique_ptr<SerialPort> Open(const std::string& strPath, unsigned nBaud) = 0;
    // The ports present, by path.
    virtual std::vector<std::string> List() = 0;
};

// This PC's ports through the kernel's tty layer: /dev/ttyS* that have a
// UART behind them, /dev/ttyUSB* and /dev/ttyACM*.
SerialPorts& HostSerialPorts();

// The words for an open port that failed a request for nErrno.
std::string SerialFailedAdvice(const std::string& strPath, int nErrno);
// The words for a port that cannot be opened for nErrno, naming strPath.
std::string SerialOpenAdvice(const std::string& strPath, int nErrno);

}  // namespace platform
