/*
 * Serves a framed serial protocol on the master side of a pseudo-terminal, from one thread. Serve
 * fetches a byte with Arrived and gives it to Take, which gathers a message; Heard checks it and
 * asks m_firmware for the answer, and Send frames that and writes it back. Both directions are
 * slowed to the baud rate by Wire. The fault settings and counters are atomics, since other
 * threads set and read them while the serving thread uses them up.
 */
#include "SimulatedStk500v2Serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace simulator {

namespace {

constexpr BYTE kStart = 0x1B;
constexpr BYTE kToken = 0x0E;
constexpr std::size_t kMostBody = 275;
constexpr unsigned kBitsPerByte = 10;
// The Pololu table from 4 on: the STK500's master clock divided, down to
// a floor; 0 is their "maximum ISP frequency" setting, by default.
constexpr std::uint32_t kMasterHz = 7372800;
constexpr std::uint32_t kFloorHz = 1465;
constexpr std::uint32_t kFastestHz[4] = {1714000, 444000, 114000, 57400};

// Termios speeds are codes rather than plain numbers, so the rate has to be mapped before
// WrongBaud can compare it. A rate not listed counts as B115200, while Wire still paces at the
// number given.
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
    default:
        break;
    }
    return B115200;
}

// A byte sent at one rate read at another: nothing like itself.
BYTE Garbled(BYTE by) { return static_cast<BYTE>(~by ^ 0x5A); }

Stk500v2FirmwareInfo SerialFirmware()
{
    Stk500v2FirmwareInfo info;
    info.strSignOn = "AVRISP_2";
    info.byHardware = 2;
    info.bySoftwareMajor = 2;
    info.bySoftwareMinor = 10;
    info.sckHz = &SimulatedStk500v2Serial::SckHzOf;
    info.byInitialDuration = 2;
    return info;
}

}  // namespace

SimulatedStk500v2Serial::SimulatedStk500v2Serial(platform::Machine& machine, ChipPins& chip, unsigned nBaud)
    : m_machine(machine), m_firmware(machine, chip, SerialFirmware()), m_nBaud(nBaud)
{
    int nSlave = -1;
    char szName[256] = {};
    if (::openpty(&m_nMaster, &nSlave, szName, nullptr, nullptr) != 0)
        throw std::runtime_error("no pseudo-terminal for the simulated STK500 v2 programmer");
    // The client opens the slave by this path. The descriptor held here is closed, since keeping
    // it open would hide that nobody has the port open.
    m_strSlavePath = szName;
    ::close(nSlave);
    ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    // Started last, because Serve uses the master descriptor at once.
    m_thread = std::thread([this] { Serve(); });
}

SimulatedStk500v2Serial::~SimulatedStk500v2Serial()
{
    m_bStopping = true;
    // Joined before the close, as the thread may still be polling or writing the descriptor.
    m_thread.join();
    if (m_nMaster >= 0)
        ::close(m_nMaster);
}

std::uint32_t SimulatedStk500v2Serial::SckHzOf(BYTE byDuration)
{
    if (byDuration < 4)
        return kFastestHz[byDuration];
    // 4 gives 7372800 / 116 = 63558 Hz and 208 gives 1471 Hz; from 209 on the quotient is below
    // the floor, so the result stays 1465.
    return std::max(kMasterHz / (24U * byDuration + 20U), kFloorHz);
}

bool SimulatedStk500v2Serial::WrongBaud() const
{
    termios settings{};
    // The master reports the settings the client made on the slave. If they cannot be read, the
    // rate counts as right.
    return ::tcgetattr(m_nMaster, &settings) == 0 && ::cfgetospeed(&settings) != SpeedOf(m_nBaud);
}

void SimulatedStk500v2Serial::Wire(std::size_t nBytes) const
{
    // One byte at 115200 baud takes 10000000 / 115200 = 86 microseconds, rounded down.
    platform::WaitMicroseconds(std::uint64_t{nBytes} * kBitsPerByte * 1000000 / m_nBaud);
}

bool SimulatedStk500v2Serial::Arrived(BYTE& by)
{
    if (m_nMaster < 0) {
        ::usleep(2000);
        return false;
    }
    pollfd waiting{m_nMaster, POLLIN, 0};
    // The 10 ms limit lets Serve look at m_bStopping again when the line is quiet.
    if (::poll(&waiting, 1, 10) <= 0 || (waiting.revents & POLLIN) == 0) {
        // Nobody has the port open: the master hangs up until someone does.
        if ((waiting.revents & POLLHUP) != 0)
            ::usleep(2000);
        return false;
    }
    if (::read(m_nMaster, &by, 1) != 1)
        return false;
    ++m_nBytesIn;
    Wire(1);
    return true;
}

void SimulatedStk500v2Serial::Serve()
{
    std::vector<BYTE> message;
    while (!m_bStopping) {
        BYTE by = 0;
        if (!Arrived(by))
            continue;
        // Copied once, so both tests below see the same behaviour even if it is changed meanwhile.
        // A silent programmer still reads and counts the byte, then drops it.
        const Behaviour behaviour = m_behaviour;
        if (behaviour == Behaviour::Foreign && by == kStart)
            Send({'\r', '\n', 'E', 'R', 'R', 'O', 'R', '\r', '\n'});
        if (behaviour == Behaviour::Programmer)
            Take(WrongBaud() ? Garbled(by) : by, message);
    }
}

void SimulatedStk500v2Serial::Take(BYTE by, std::vector<BYTE>& message)
{
    if (message.empty() && by != kStart)
        return;
    message.push_back(by);
    // The size comes high byte first and counts the body alone. Five header bytes and a checksum
    // surround it, so a one-byte body is complete at 7 bytes. Size 0 is refused, which leaves
    // Heard at least one body byte.
    const std::size_t nSize = message.size() >= 4 ? (std::size_t{message[2]} << 8 | message[3]) : 0;
    bool bNoise = false;
    if (message.size() == 4)
        bNoise = nSize == 0 || nSize > kMostBody;
    else if (message.size() == 5)
        bNoise = by != kToken;
    if (bNoise) {
        // A start that broke a header may begin the next message.
        message.clear();
        if (by == kStart)
            message.push_back(by);
    } else if (message.size() > 5 && message.size() == 6 + nSize) {
        Heard(message);
        message.clear();
    }
}

void SimulatedStk500v2Serial::Heard(const std::vector<BYTE>& message)
{
    ++m_nMessages;
    // -1 means no unplugging. With 2, two messages are answered while the count falls to 0, and
    // the third closes the line without an answer.
    if (m_nUnplugAfter == 0) {
        // Pulled out: the port's end sees the line hang up.
        ::close(m_nMaster);
        m_nMaster = -1;
        m_nUnplugAfter = -1;
        return;
    }
    if (m_nUnplugAfter > 0)
        --m_nUnplugAfter;
    // The checksum is the XOR of the bytes before it, so an intact message gives 0 with its
    // checksum included.
    BYTE byXor = 0;
    for (const BYTE by : message)
        byXor ^= by;
    const BYTE bySequence = message[1];
    if (byXor != 0 || m_nGarbleIn > 0) {
        if (m_nGarbleIn > 0)
            --m_nGarbleIn;
        ++m_nChecksumErrors;
        // Send appends the checksum: under sequence number 1 these bytes XOR to 0x67.
        Send({kStart, bySequence, 0x00, 0x02, kToken, 0xB0, 0xC1});
        return;
    }
    const std::vector<BYTE> answer = m_firmware.Answer(std::span<const BYTE>(message).subspan(5, message.size() - 6));
    std::vector<BYTE> reply = {kStart, bySequence, static_cast<BYTE>(answer.size() >> 8),
                               static_cast<BYTE>(answer.size()), kToken};
    reply.insert(reply.end(), answer.begin(), answer.end());
    Send(std::move(reply));
}

void SimulatedStk500v2Serial::Send(std::vector<BYTE> message)
{
    // The first byte tells a framed message from the foreign device's text, which goes out without
    // a checksum. The message must not be empty.
    if (message.front() == kStart) {
        BYTE byXor = 0;
        for (const BYTE by : message)
            byXor ^= by;
        if (m_nGarbleOut > 0) {
            --m_nGarbleOut;
            // Inverting the bits makes the checksum wrong whatever its value was.
            byXor ^= 0xFF;
        }
        message.push_back(byXor);
    }
    // The time for the whole message passes before its first byte is written, so the client cannot
    // get an answer earlier than the line would allow.
    Wire(message.size());
    const bool bGarble = WrongBaud();
    for (BYTE by : message) {
        const BYTE byOut = bGarble ? Garbled(by) : by;
        if (m_nMaster >= 0 && ::write(m_nMaster, &byOut, 1) == 1)
            ++m_nBytesOut;
    }
}

}  // namespace simulator
