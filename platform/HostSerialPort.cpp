/*
 * Opens tty devices as raw serial ports, moves bytes and modem-line levels through them, and lists
 * the ports present. HostPorts hands out a HostSerialPort only once the descriptor is held
 * exclusively and set to raw mode at the wanted rate; from then on that object owns the descriptor
 * and closes it. Reads and writes are non-blocking and wait in poll, so each wait has a bound.
 * Failures pass an errno through SerialOpenAdvice or SerialFailedAdvice, which turn it into the
 * text stored with the last error.
 */
#include "Errors.h"
#include "SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Falls back to the bare number, such as "error 5", when the system has no text for it, so an
// advice never ends in an empty reason.
std::string ErrorText(int nErrno)
{
    std::string strText;
    if (!GetSystemErrorText(static_cast<DWORD>(nErrno), strText))
        strText = "error " + std::to_string(nErrno);
    return strText;
}

// B0 marks a rate that is not in the table. As a termios speed B0 means hanging up the line, so a
// caller must reject it before it reaches cfsetospeed.
speed_t SpeedOf(unsigned nBaud)
{
    switch (nBaud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        break;
    }
    return B0;
}

void SetError(const std::string& strPath, int nErrno)
{
    SetLastError(static_cast<DWORD>(nErrno), SerialOpenAdvice(strPath, nErrno));
}

class HostSerialPort : public SerialPort {
public:
    // Takes ownership of fd, which must already be open, exclusive and raw; the destructor closes
    // it, hence no copying.
    HostSerialPort(int fd, std::string strPath) : m_fd(fd), m_strPath(std::move(strPath)) {}
    ~HostSerialPort() override { ::close(m_fd); }
    HostSerialPort(const HostSerialPort&) = delete;
    HostSerialPort& operator=(const HostSerialPort&) = delete;

    // Waits for the first bytes only and returns what one read delivers, so a caller that needs a
    // fixed count must call again. Returns 0 when the time is up.
    int Read(BYTE* pData, std::size_t nCount, DWORD dwTimeoutMs) override
    {
        // A signal (Ctrl-C) interrupts the wait, not the port: the wait goes
        // on for what is left of it, so that the answer under way is still
        // taken and the command stops between two instructions.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeoutMs);
        int nReady = -1;
        for (;;) {
            const auto nLeft =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{m_fd, POLLIN, 0};
            // A negative timeout would make poll wait without end, so a deadline already passed
            // becomes 0. With 100 ms asked and a signal after 30 ms, the second round waits about
            // 70.
            nReady = ::poll(&waiting, 1, static_cast<int>(std::max<std::int64_t>(nLeft.count(), 0)));
            if (nReady >= 0 || errno != EINTR)
                break;
        }
        if (nReady < 0)
            return Failed(errno);
        if (nReady == 0)
            return 0;
        ssize_t nRead = 0;
        do {
            nRead = ::read(m_fd, pData, nCount);
        } while (nRead < 0 && errno == EINTR);
        // Readable with nothing to read, or a hang-up: the other end is gone.
        if (nRead > 0)
            return static_cast<int>(nRead);
        // The bytes that poll announced may be gone by the time of the read; that counts as
        // nothing received, not as a failure.
        if (nRead < 0 && errno == EAGAIN)
            return 0;
        return Failed(nRead < 0 ? errno : EIO);
    }

    // Loops because the tty may take only part of the data: if 4 of 10 bytes are accepted, the
    // pointer moves on by 4 and 6 remain. True means the kernel has taken all bytes, not that they
    // have left the wire.
    bool Write(const BYTE* pData, std::size_t nCount) override
    {
        while (nCount > 0) {
            const ssize_t nWritten = ::write(m_fd, pData, nCount);
            if (nWritten < 0 && errno == EINTR)
                continue;
            if (nWritten < 0 && errno == EAGAIN) {
                pollfd waiting{m_fd, POLLOUT, 0};
                // The limit applies to each wait for room, not to the whole write, so a long
                // transfer at a low rate passes as long as the port keeps taking bytes. Failed
                // returns -1, so comparing it with 0 yields false.
                if (::poll(&waiting, 1, kWriteStallMs) <= 0)
                    return Failed(EIO) == 0;
                continue;
            }
            if (nWritten <= 0)
                return Failed(nWritten < 0 ? errno : EIO) == 0;
            pData += nWritten;
            nCount -= static_cast<std::size_t>(nWritten);
        }
        return true;
    }

    bool DiscardInput() override { return ::tcflush(m_fd, TCIFLUSH) == 0 || Failed(errno) == 0; }

    // With levels 0x05 (DTR and break) the first call sends TIOCMSET with DTR alone, which drops
    // RTS, and then TIOCSBRK. A following 0x01 leaves DTR and RTS as they are and sends only
    // TIOCCBRK. The two requests are separate, so the break changes slightly after the other
    // lines.
    bool SetOutputs(unsigned nLevels) override
    {
        // DTR and RTS in one request, made when either changes (and the
        // first time: opening the port raised both).
        const unsigned nDtrRts = nLevels & (kLineDtr | kLineRts);
        if (!m_bDtrRtsKnown || nDtrRts != m_nDtrRts) {
            int nBits = 0;
            if ((nLevels & kLineDtr) != 0)
                nBits |= TIOCM_DTR;
            if ((nLevels & kLineRts) != 0)
                nBits |= TIOCM_RTS;
            if (::ioctl(m_fd, TIOCMSET, &nBits) != 0)
                return Failed(errno) == 0;
            // Remembered only after the request succeeded, so a failed change is sent again on the
            // next call.
            m_nDtrRts = nDtrRts;
            m_bDtrRtsKnown = true;
        }
        // The break is a request of its own; made only when it changes.
        const bool bBreak = (nLevels & kLineTxdBreak) != 0;
        if (bBreak != m_bBreak) {
            if (::ioctl(m_fd, bBreak ? TIOCSBRK : TIOCCBRK) != 0)
                return Failed(errno) == 0;
            m_bBreak = bBreak;
        }
        return true;
    }

    // Leaves nLevels untouched on failure. All four levels come from one request and so belong to
    // the same moment.
    bool ReadInputs(unsigned& nLevels) override
    {
        int nBits = 0;
        if (::ioctl(m_fd, TIOCMGET, &nBits) != 0)
            return Failed(errno) == 0;
        nLevels = ((nBits & TIOCM_CTS) != 0 ? kLineCts : 0u) | ((nBits & TIOCM_DSR) != 0 ? kLineDsr : 0u) |
                  ((nBits & TIOCM_CAR) != 0 ? kLineDcd : 0u) | ((nBits & TIOCM_RNG) != 0 ? kLineRi : 0u);
        return true;
    }

private:
    // A write the port takes nothing of for this long: its other end is stuck.
    static constexpr int kWriteStallMs = 2000;

    // Returns -1 so that Read can pass it straight on. The errno comes in as an argument because
    // later calls may overwrite the global one.
    int Failed(int nErrno) const
    {
        SetLastError(static_cast<DWORD>(nErrno), SerialFailedAdvice(m_strPath, nErrno));
        return -1;
    }

    int m_fd;
    std::string m_strPath;
    bool m_bBreak = false;
    // False until the first successful TIOCMSET; until then m_nDtrRts says nothing about the real
    // lines.
    bool m_bDtrRtsKnown = false;
    unsigned m_nDtrRts = 0;
};

// A ttyS node the kernel made for a UART that is not there reports type 0.
bool HasUart(const std::string& strName)
{
    std::ifstream type("/sys/class/tty/" + strName + "/type");
    int nType = 0;
    return type >> nType && nType != 0;
}

class HostPorts : public SerialPorts {
public:
    std::unique_ptr<SerialPort> Open(const std::string& strPath, unsigned nBaud) override
    {
        // The rate is checked before the device is touched, so a bad one does not open the port
        // and raise its lines.
        const speed_t speed = SpeedOf(nBaud);
        if (speed == B0) {
            SetLastError(EINVAL, std::to_string(nBaud) +
                                     " baud is not a rate a serial port takes (9600, 19200, "
                                     "38400, 57600, 115200 or 230400)");
            return nullptr;
        }
        // O_NOCTTY keeps the port from becoming the program's controlling terminal, O_NONBLOCK
        // keeps open from waiting for a carrier, and O_CLOEXEC keeps child processes from
        // inheriting the port.
        const int fd = ::open(strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            SetError(strPath, errno);
            return nullptr;
        }
        termios settings{};
        // TIOCEXCL makes later opens by ordinary users fail with EBUSY.
        if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &settings) != 0) {
            // Not a tty at all (a file, a directory's node): nothing to talk to.
            const int nErrno = errno == ENOTTY ? ENOTTY : errno;
            ::close(fd);
            SetError(strPath, nErrno);
            return nullptr;
        }
        ::cfmakeraw(&settings);
        // CLOCAL ignores the carrier line and CREAD turns the receiver on. Clearing CSTOPB gives
        // one stop bit; clearing CRTSCTS leaves RTS to SetOutputs instead of the driver's flow
        // control.
        settings.c_cflag |= CLOCAL | CREAD;
        settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
            ::tcsetattr(fd, TCSANOW, &settings) != 0) {
            // Saved before close, which may set errno itself.
            const int nErrno = errno;
            ::close(fd);
            SetError(strPath, nErrno);
            return nullptr;
        }
        return std::make_unique<HostSerialPort>(fd, strPath);
    }

    std::vector<std::string> List() override
    {
        std::vector<std::string> ports;
        std::error_code error;
        // With the error code passed in, a /dev that cannot be opened gives an empty list rather
        // than an exception.
        for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
            const std::string strName = entry.path().filename().string();
            if (strName.starts_with("ttyUSB") || strName.starts_with("ttyACM") ||
                (strName.starts_with("ttyS") && HasUart(strName)))
                ports.push_back(entry.path().string());
        }
        // Directory order is arbitrary. The sort is by text, so ttyUSB10 comes before ttyUSB2.
        std::sort(ports.begin(), ports.end());
        return ports;
    }

    SerialPortInfo Describe(const std::string& strPath) override { return DescribeSerialPort("/sys", strPath); }

    // The character device's number: two paths to one tty share it even
    // where neither is a link to the other (a bind mount, a second node).
    std::string DeviceOf(const std::string& strPath) override
    {
        // stat follows symlinks, so a by-id link and its target give the same text, for example
        // "tty 188:0" for /dev/ttyUSB0. Anything that is not a character device keeps its path as
        // its identity.
        struct stat status {};
        if (::stat(strPath.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
            return strPath;
        return "tty " + std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev));
    }
};

}  // namespace

SerialPorts& HostSerialPorts()
{
    // Built on the first call and kept until the program ends; it holds no state of its own.
    static HostPorts s_ports;
    return s_ports;
}

// ENOTTY means something else here than in SerialOpenAdvice: the port did open as a tty, so the
// refusal concerns its modem lines.
std::string SerialFailedAdvice(const std::string& strPath, int nErrno)
{
    // A port that refuses the modem-line requests has none to drive.
    if (nErrno == ENOTTY || nErrno == EINVAL || nErrno == EOPNOTSUPP)
        return strPath + " has no modem lines to drive (" + ErrorText(nErrno) +
               "): it is a pseudo-terminal, or an adapter without them. A serial cable needs a port with DTR, RTS "
               "and CTS: a motherboard or PCIe serial port, or a USB-serial adapter that drives them.";
    return strPath + " stopped answering (" + ErrorText(nErrno) +
           "): was it unplugged? Plug it in again and repeat the command.";
}

// Expects the errno of open or of the set-up calls after it. Causes without advice of their own
// end in the system's text.
std::string SerialOpenAdvice(const std::string& strPath, int nErrno)
{
    switch (nErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return strPath +
               " does not exist: is the board or adapter plugged in? 'quorix-cli programmers' lists the "
               "serial ports present.";
    case EACCES:
    case EPERM:
        return "no permission to open " + strPath +
               ": serial ports belong to the group dialout. Add yourself with 'sudo usermod -aG dialout $USER', then "
               "log out and in again.";
    case EBUSY:
        return strPath +
               " is busy: another program holds it. ModemManager probes a newly plugged /dev/ttyACM* for a "
               "few seconds: wait and repeat, or keep it off the board with a udev rule setting "
               "ENV{ID_MM_DEVICE_IGNORE}=\"1\"; close any serial terminal on the port.";
    case ENOTTY:
        return strPath + " is not a serial port.";
    default:
        break;
    }
    return "cannot open " + strPath + ": " + ErrorText(nErrno);
}

}  // namespace platform
