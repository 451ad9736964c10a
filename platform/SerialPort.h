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
//
// What hangs behind a port is read from the kernel (sysfs), without opening
// it (an open resets an Arduino board): the USB device of a board's own USB
// chip or of a USB-serial adapter, by its ids and strings, so that two
// boards of one kind are told apart by their serial numbers.
#pragma once

#include "Types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// What the kernel says of the device behind a port; all empty (vendor 0) for
// a UART on the motherboard or a card, which has no such device.
struct SerialPortInfo {
    std::string strPath;
    std::uint16_t wVendorId = 0;
    std::uint16_t wProductId = 0;
    std::string strManufacturer;
    // "Arduino Uno", "FT232R USB UART", "USB2.0-Serial" (a CH340).
    std::string strProduct;
    std::string strSerial;
    // The USB interface the port is (a programmer with two ports has two);
    // -1: not known.
    int nInterface = -1;
    // The kernel driver that made the port: "cdc_acm", "ftdi_sio", "ch341".
    std::string strDriver;

    bool OnUsb() const { return wVendorId != 0 || wProductId != 0; }
    // "/dev/ttyACM0: Arduino Uno (2341:0043, serial 8573531...)", or the
    // path alone where nothing is known.
    std::string Text() const;
};

// Reads what sysfs (mounted at sysRoot, "/sys" on a running system) says
// of the port at strPath: /sys/class/tty/NAME/device, and the USB device
// above it.
SerialPortInfo DescribeSerialPort(const std::filesystem::path& sysRoot, const std::string& strPath);

// The serial ports of a machine.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // Opens strPath raw, 8N1, at nBaud, and holds it exclusively; null with
    // the last error and its detail set when it cannot.
    virtual std::unique_ptr<SerialPort> Open(const std::string& strPath, unsigned nBaud) = 0;
    // The ports present, by path.
    virtual std::vector<std::string> List() = 0;
    // What hangs behind a port, as the kernel tells it.
    virtual SerialPortInfo Describe(const std::string& strPath) = 0;
    // The device a path names, the same for each of its names (a symlink
    // such as /dev/serial/by-id/..., and its target); strPath itself
    // where the path names nothing.
    virtual std::string DeviceOf(const std::string& strPath) = 0;
};

// This PC's ports through the kernel's tty layer: /dev/ttyS* that have a
// UART behind them, /dev/ttyUSB* and /dev/ttyACM*.
SerialPorts& HostSerialPorts();

// The words for an open port that failed a request for nErrno.
std::string SerialFailedAdvice(const std::string& strPath, int nErrno);
// The words for a port that cannot be opened for nErrno, naming strPath.
std::string SerialOpenAdvice(const std::string& strPath, int nErrno);

}  // namespace platform
