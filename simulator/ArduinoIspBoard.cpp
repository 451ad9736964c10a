#include "ArduinoIspBoard.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace simulator {

namespace {

constexpr BYTE kInSync = 0x14;
constexpr BYTE kOk = 0x10;
constexpr BYTE kFailed = 0x11;
constexpr BYTE kUnknown = 0x12;
constexpr BYTE kNoSync = 0x15;
// The sketch clocks the chip at 125 kHz: 8 us a bit.
constexpr std::uint64_t kBitUs = 8;
// Its fixed waits: after a flash page, after an EEPROM byte, after the
// reset pulse of entering programming mode.
constexpr DWORD kPageWaitMs = 30;
constexpr DWORD kEepromWaitMs = 45;
constexpr DWORD kResetPulseMs = 20;
constexpr DWORD kEnterWaitMs = 50;
constexpr unsigned kBitsPerByte = 10;

struct Stopped {};

speed_t SpeedOf(unsigned nBaud)
{
    switch (nBaud) {
    case 9600:
        return B9600;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        break;
    }
    return B19200;
}

// What a byte sent at one rate looks like when read at another: nothing
// like itself.
BYTE Garbled(BYTE by) { return static_cast<BYTE>(~by ^ 0x5A); }

}  // namespace

ArduinoIspBoard::ArduinoIspBoard(ChipPins& chip, unsigned nBaud) : m_chip(chip), m_nBaud(nBaud)
{
    int nSlave = -1;
    char szName[256] = {};
    if (::openpty(&m_nMaster, &nSlave, szName, nullptr, nullptr) != 0)
        throw std::runtime_error("no pseudo-terminal for the simulated Arduino");
    m_strSlavePath = szName;
    // The board's end stays open; the port's end is opened by whoever uses it.
    ::close(nSlave);
    ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    m_thread = std::thread([this] { Serve(); });
}

ArduinoIspBoard::~ArduinoIspBoard()
{
    m_bStopping = true;
    m_thread.join();
    if (m_nMaster >= 0)
        ::close(m_nMaster);
}

void ArduinoIspBoard::OnOpened()
{
    if (!m_bResetsOnOpen)
        return;
    m_nBootEndUs = platform::CurrentMachine().Microseconds() + std::uint64_t{kBootMs} * 1000;
    ++m_nResets;
}

void ArduinoIspBoard::Serve()
{
    for (;;) {
        try {
            Sketch();
        } catch (const Restart&) {
            // The reset: the sketch starts again, its lines released.
            m_bProgramming = false;
            m_lines = ChipLines{};
            m_chip.SetLines(m_lines);
        } catch (const Stopped&) {
            return;
        }
    }
}

bool ArduinoIspBoard::WrongBaud() const
{
    termios settings{};
    return ::tcgetattr(m_nMaster, &settings) == 0 && ::cfgetospeed(&settings) != SpeedOf(m_nBaud);
}

void ArduinoIspBoard::Wire(std::size_t nBytes) const
{
    platform::WaitMicroseconds(std::uint64_t{nBytes} * kBitsPerByte * 1000000 / m_nBaud);
}

BYTE ArduinoIspBoard::Get()
{
    for (;;) {
        if (m_bStopping)
            throw Stopped{};
        if (m_nResets != m_nResetSeen) {
            m_nResetSeen = m_nResets;
            throw Restart{};
        }
        BYTE by = 0;
        if (Arrived(by) && Obeys())
            return WrongBaud() ? Garbled(by) : by;
    }
}

bool ArduinoIspBoard::Arrived(BYTE& by)
{
    if (m_nPending >= 0) {
        by = static_cast<BYTE>(m_nPending);
        m_nPending = -1;
        return true;
    }
    if (m_nMaster < 0) {
        ::usleep(2000);
        return false;
    }
    pollfd waiting{m_nMaster, POLLIN, 0};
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
    if (m_nResets != m_nResetSeen) {
        // The port was opened while this read waited: the byte came after
        // the reset and is the new sketch's first.
        m_nResetSeen = m_nResets;
        m_nPending = by;
        throw Restart{};
    }
    return true;
}

// The bootloader owns the line, or nothing on the board listens.
bool ArduinoIspBoard::Obeys() const
{
    return platform::CurrentMachine().Microseconds() >= m_nBootEndUs && m_bRunsSketch;
}

std::vector<BYTE> ArduinoIspBoard::Get(std::size_t nCount)
{
    std::vector<BYTE> bytes(nCount);
    for (BYTE& by : bytes)
        by = Get();
    return bytes;
}

void ArduinoIspBoard::Send(const std::vector<BYTE>& reply)
{
    Wire(reply.size());
    const bool bGarble = WrongBaud();
    for (BYTE by : reply) {
        const BYTE byOut = bGarble ? Garbled(by) : by;
        if (::write(m_nMaster, &byOut, 1) == 1)
            ++m_nBytesOut;
    }
}

void ArduinoIspBoard::Empty()
{
    if (EndOfCommand())
        Send({kInSync, kOk});
    else
        Send({kNoSync});
}

void ArduinoIspBoard::Reply(std::vector<BYTE> data, BYTE byStatus)
{
    if (!EndOfCommand()) {
        Send({kNoSync});
        return;
    }
    data.insert(data.begin(), kInSync);
    data.push_back(byStatus);
    Send(data);
}

void ArduinoIspBoard::Sketch()
{
    for (;;) {
        const BYTE byCommand = Get();
        if (m_nUnplugAfter == 0) {
            // Pulled out: the port's end sees the line hang up.
            ::close(m_nMaster);
            m_nMaster = -1;
            m_nUnplugAfter = -1;
            continue;
        }
        if (m_nUnplugAfter > 0)
            --m_nUnplugAfter;
        Obey(byCommand);
    }
}

void ArduinoIspBoard::Obey(BYTE byCommand)
{
    switch (byCommand) {
    case 0x30:  // Get Sync
        Empty();
        break;
    case 0x31:  // Get Sign On
        Reply({'A', 'V', 'R', ' ', 'I', 'S', 'P'});
        break;
    case 0x41:  // Get Parameter
        Reply({Parameter(Get())});
        break;
    case 0x42: {  // Set Device
        const std::vector<BYTE> parameters = Get(20);
        m_nPageBytes = UINT{parameters[12]} << 8 | parameters[13];
        m_nEepromBytes = UINT{parameters[14]} << 8 | parameters[15];
        Empty();
        break;
    }
    case 0x45:  // Set Device Ext
        Get(5);
        Empty();
        break;
    case 0x50:  // Enter Programming Mode
        StartProgramming();
        Empty();
        break;
    case 0x51:  // Leave Programming Mode
        EndProgramming();
        Empty();
        break;
    case 0x55: {  // Load Address
        const std::vector<BYTE> address = Get(2);
        m_nHere = UINT{address[0]} | UINT{address[1]} << 8;
        Empty();
        break;
    }
    case 0x56: {  // Universal
        const std::vector<BYTE> bytes = Get(4);
        Reply({Instruction(bytes[0], bytes[1], bytes[2], bytes[3])});
        break;
    }
    case 0x64:
        ProgramPage();
        break;
    case 0x74:
        ReadPageCommand();
        break;
    case 0x75:  // Read Signature
        Reply({Instruction(0x30, 0x00, 0x00, 0x00), Instruction(0x30, 0x00, 0x01, 0x00),
               Instruction(0x30, 0x00, 0x02, 0x00)});
        break;
    default:
        Send({EndOfCommand() ? kUnknown : kNoSync});
        break;
    }
}

BYTE ArduinoIspBoard::Parameter(BYTE byParameter)
{
    switch (byParameter) {
    case 0x80:  // hardware version
        return 2;
    case 0x81:  // software major
        return 1;
    case 0x82:  // software minor
        return 18;
    case 0x93:  // a serial programmer
        return 'S';
    default:
        return 0;
    }
}

void ArduinoIspBoard::ProgramPage()
{
    const std::vector<BYTE> header = Get(3);
    const std::vector<BYTE> data = Get(UINT{header[0]} << 8 | header[1]);
    if (!EndOfCommand()) {
        Send({kNoSync});
        return;
    }
    const BYTE byStatus = header[2] == 'F' ? WriteFlash(data) : header[2] == 'E' ? WriteEeprom(data) : kFailed;
    Send({kInSync, byStatus});
}

void ArduinoIspBoard::ReadPageCommand()
{
    const std::vector<BYTE> header = Get(3);
    const UINT nLength = UINT{header[0]} << 8 | header[1];
    if (!EndOfCommand()) {
        Send({kNoSync});
        return;
    }
    std::vector<BYTE> reply = ReadPage(header[2], nLength);
    reply.insert(reply.begin(), kInSync);
    reply.push_back(header[2] == 'F' || header[2] == 'E' ? kOk : kFailed);
    Send(reply);
}

void ArduinoIspBoard::Lines() { m_chip.SetLines(m_lines); }

BYTE ArduinoIspBoard::Transfer(BYTE byOut)
{
    BYTE byIn = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        m_lines.bMosi = ((byOut >> nBit) & 1) != 0;
        Lines();
        m_lines.bSck = true;
        Lines();
        // Nothing drives an open MISO pin: it reads high.
        byIn = static_cast<BYTE>(byIn << 1 | (m_chip.Miso().value_or(true) ? 1 : 0));
        m_lines.bSck = false;
        Lines();
    }
    return byIn;
}

BYTE ArduinoIspBoard::Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    Transfer(by1);
    Transfer(by2);
    Transfer(by3);
    const BYTE byAnswer = Transfer(by4);
    platform::CurrentMachine().DelayMicroseconds(static_cast<DWORD>(32 * kBitUs));
    return byAnswer;
}

void ArduinoIspBoard::StartProgramming()
{
    platform::Machine& machine = platform::CurrentMachine();
    // SCK low, a RESET pulse, then Programming Enable once; the sketch
    // never looks at the echo.
    m_lines.bSck = false;
    m_lines.bMosi = false;
    m_lines.bReset = false;
    Lines();
    m_lines.bReset = true;
    Lines();
    machine.Sleep(kResetPulseMs);
    m_lines.bReset = false;
    Lines();
    machine.Sleep(kEnterWaitMs);
    Instruction(0xAC, 0x53, 0x00, 0x00);
    m_bProgramming = true;
}

void ArduinoIspBoard::EndProgramming()
{
    m_lines.bSck = false;
    m_lines.bMosi = false;
    m_lines.bReset = true;
    Lines();
    m_bProgramming = false;
}

BYTE ArduinoIspBoard::WriteFlash(const std::vector<BYTE>& data)
{
    // Word by word into the page buffer from the loaded address; a page is
    // written whenever the address leaves it, and at the end.
    const UINT nPageWords = std::max<UINT>(m_nPageBytes / 2, 1);
    UINT nPage = m_nHere & ~(nPageWords - 1);
    for (std::size_t n = 0; n < data.size(); n += 2) {
        Instruction(0x40, static_cast<BYTE>(m_nHere >> 8), static_cast<BYTE>(m_nHere), data[n]);
        Instruction(0x48, static_cast<BYTE>(m_nHere >> 8), static_cast<BYTE>(m_nHere),
                    n + 1 < data.size() ? data[n + 1] : 0xFF);
        ++m_nHere;
        if ((m_nHere & ~(nPageWords - 1)) != nPage) {
            Instruction(0x4C, static_cast<BYTE>(nPage >> 8), static_cast<BYTE>(nPage), 0x00);
            platform::CurrentMachine().Sleep(kPageWaitMs);
            nPage = m_nHere & ~(nPageWords - 1);
        }
    }
    if ((m_nHere & (nPageWords - 1)) != 0) {
        Instruction(0x4C, static_cast<BYTE>(nPage >> 8), static_cast<BYTE>(nPage), 0x00);
        platform::CurrentMachine().Sleep(kPageWaitMs);
    }
    return kOk;
}

BYTE ArduinoIspBoard::WriteEeprom(const std::vector<BYTE>& data)
{
    // The loaded address counts words here too.
    const UINT nStart = m_nHere * 2;
    if (nStart + data.size() > m_nEepromBytes)
        return kFailed;
    for (std::size_t n = 0; n < data.size(); ++n) {
        const UINT nAddress = nStart + static_cast<UINT>(n);
        Instruction(0xC0, static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress), data[n]);
        platform::CurrentMachine().Sleep(kEepromWaitMs);
    }
    return kOk;
}

std::vector<BYTE> ArduinoIspBoard::ReadPage(BYTE byMemory, UINT nLength)
{
    std::vector<BYTE> data;
    if (byMemory == 'F') {
        for (UINT n = 0; n < nLength; n += 2) {
            data.push_back(Instruction(0x20, static_cast<BYTE>(m_nHere >> 8), static_cast<BYTE>(m_nHere), 0x00));
            if (n + 1 < nLength)
                data.push_back(Instruction(0x28, static_cast<BYTE>(m_nHere >> 8), static_cast<BYTE>(m_nHere), 0x00));
            ++m_nHere;
        }
    } else if (byMemory == 'E') {
        const UINT nStart = m_nHere * 2;
        for (UINT n = 0; n < nLength; ++n)
            data.push_back(
                Instruction(0xA0, static_cast<BYTE>((nStart + n) >> 8), static_cast<BYTE>(nStart + n), 0xFF));
    }
    return data;
}

}  // namespace simulator
