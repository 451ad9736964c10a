#include "BootloaderBoard.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace simulator {

namespace {

constexpr unsigned kBitsPerByte = 10;
// Low fuse FF: a crystal with the longest start-up, 65 ms and 16K clocks.
constexpr std::uint64_t kStartUpUs = 65000;
constexpr std::uint64_t kStartUpClocks = 16384;
constexpr const char kModemAnswer[] = "\r\nERROR\r\n";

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
// A byte whose first bits went by before the UART started.
BYTE CutInHalf(BYTE by) { return static_cast<BYTE>(by >> 3 | 0xE0); }

// Ends the chip's own code however its run ends.
class CodeRun {
public:
    CodeRun(SelfProgramming& chip, std::atomic<bool>& bInBootloader) : m_chip(chip), m_bInBootloader(bInBootloader)
    {
        m_bInBootloader = true;
        m_chip.Begin();
    }
    ~CodeRun()
    {
        m_chip.End();
        m_bInBootloader = false;
    }
    CodeRun(const CodeRun&) = delete;
    CodeRun& operator=(const CodeRun&) = delete;

private:
    SelfProgramming& m_chip;
    std::atomic<bool>& m_bInBootloader;
};

}  // namespace

BootloaderBoard::BootloaderBoard(platform::Machine& machine, TargetDevice& chip, std::unique_ptr<BootloaderCode> pCode,
                                 const Setup& setup)
    : m_machine(machine), m_self(chip), m_pCode(std::move(pCode)), m_setup(setup), m_nUartHolds(setup.nUartHolds)
{
    int nSlave = -1;
    char szName[256] = {};
    if (::openpty(&m_nMaster, &nSlave, szName, nullptr, nullptr) != 0)
        throw std::runtime_error("no pseudo-terminal for the simulated board");
    m_strSlavePath = szName;
    // The board's end stays open; the port's end is opened by whoever uses it.
    ::close(nSlave);
    ::fcntl(m_nMaster, F_SETFD, FD_CLOEXEC);
    m_thread = std::thread([this] { Serve(); });
}

BootloaderBoard::~BootloaderBoard()
{
    m_bStopping = true;
    m_thread.join();
    if (m_nMaster >= 0)
        ::close(m_nMaster);
}

void BootloaderBoard::SetSketchOutput(const std::string& strText)
{
    std::lock_guard lock(m_mutex);
    m_strSketchOutput = strText;
}

void BootloaderBoard::Reset()
{
    if (!m_bAutoReset)
        return;
    m_nResetUs = Clock();
    ++m_nResets;
}

void BootloaderBoard::OnOpened()
{
    std::lock_guard lock(m_mutex);
    m_bLineAsserted = true;
    Reset();
}

void BootloaderBoard::OnOutputsChanged(unsigned nLevels)
{
    std::lock_guard lock(m_mutex);
    const unsigned nLine = m_setup.resetLine == ResetLine::Dtr ? platform::kLineDtr : platform::kLineRts;
    const bool bAsserted = (nLevels & nLine) != 0;
    // Only the edge into the asserted level pulses RESET; the other edge's
    // spike is clamped by the pin.
    if (bAsserted && !m_bLineAsserted)
        Reset();
    m_bLineAsserted = bAsserted;
}

std::uint64_t BootloaderBoard::ByteUs() const { return std::uint64_t{kBitsPerByte} * 1000000 / m_setup.nBaud; }

void BootloaderBoard::Wire(std::size_t nBytes) const { Wait(nBytes * ByteUs()); }

void BootloaderBoard::Wait(std::uint64_t nMicroseconds) const
{
    // The whole milliseconds asleep, the rest awake.
    m_machine.Sleep(static_cast<DWORD>(nMicroseconds / 1000));
    if (nMicroseconds % 1000 != 0)
        m_machine.DelayMicroseconds(static_cast<DWORD>(nMicroseconds % 1000));
}

bool BootloaderBoard::WrongBaud() const
{
    // A modem on the USB takes any rate.
    termios settings{};
    return !m_bModem && m_nMaster >= 0 && ::tcgetattr(m_nMaster, &settings) == 0 &&
           ::cfgetospeed(&settings) != SpeedOf(m_setup.nBaud);
}

void BootloaderBoard::CheckEvents()
{
    if (m_bStopping)
        throw Stopped{};
    if (m_nResets != m_nResetsSeen) {
        m_nResetsSeen = m_nResets;
        throw Restart{};
    }
}

bool BootloaderBoard::Pull(DWORD dwWaitMs, Arrival& arrival)
{
    CheckEvents();
    if (m_nMaster < 0) {
        ::usleep(2000);
        return false;
    }
    pollfd waiting{m_nMaster, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(dwWaitMs)) <= 0 || (waiting.revents & POLLIN) == 0) {
        // Nobody has the port open: the master hangs up until someone does.
        if ((waiting.revents & POLLHUP) != 0)
            ::usleep(2000);
        return false;
    }
    BYTE by = 0;
    if (::read(m_nMaster, &by, 1) != 1)
        return false;
    ++m_nBytesIn;
    Wire(1);
    arrival = {WrongBaud() ? Garbled(by) : by, Clock()};
    if (m_nResets != m_nResetsSeen) {
        // The reset came while this byte did: it is the next run's.
        m_line.push_back(arrival);
        CheckEvents();
    }
    return true;
}

void BootloaderBoard::Hear(const Arrival& arrival)
{
    // Before the UART started the byte is lost; one it started in the
    // middle of is garbage.
    if (arrival.nAtUs < m_nUartOnUs)
        return;
    const bool bCut = arrival.nAtUs - m_nUartOnUs < ByteUs();
    const Arrival heard{bCut ? CutInHalf(arrival.by) : arrival.by, arrival.nAtUs};
    if (arrival.nAtUs < m_nHoldUntilUs) {
        // The code takes it when it turns to the UART again.
        if (m_nHeld >= m_nUartHolds)
            return;
        ++m_nHeld;
        ++m_nHeardSinceReset;
        m_heard.push_back({heard.by, m_nHoldUntilUs});
        return;
    }
    ++m_nHeardSinceReset;
    m_heard.push_back(heard);
}

void BootloaderBoard::DrainLine()
{
    Arrival arrival{};
    while (Pull(0, arrival))
        m_line.push_back(arrival);
    while (!m_line.empty()) {
        Hear(m_line.front());
        m_line.pop_front();
    }
}

void BootloaderBoard::Serve()
{
    bool bBootloader = false;
    for (;;) {
        try {
            if (bBootloader)
                RunBootloader();
            else
                RunSketch();
            bBootloader = false;
        } catch (const Restart&) {
            bBootloader = true;
        } catch (const Stopped&) {
            return;
        }
    }
}

void BootloaderBoard::RunBootloader()
{
    // What came before the reset is the sketch's, gone with it.
    m_heard.clear();
    std::erase_if(m_line, [this](const Arrival& arrival) { return arrival.nAtUs < m_nResetUs; });
    m_nCodeTimeUs = m_nResetUs + kStartUpUs + kStartUpClocks * 1000000 / m_setup.nClockHz;
    m_nUartOnUs = UINT64_MAX;
    m_nHoldUntilUs = 0;
    m_nHeld = 0;
    m_nHeardSinceReset = 0;
    if (m_bModem)
        return;
    m_nWaitEndUs = 0;
    const CodeRun run(m_self, m_bInBootloader);
    try {
        m_pCode->Run(*this, m_self);
    } catch (const SketchStarts&) {
        // What it heard after that is the sketch's.
    }
    ++m_nSketchStarts;
}

void BootloaderBoard::RunSketch()
{
    const auto Output = [this] {
        std::lock_guard lock(m_mutex);
        return m_bModem ? std::string(kModemAnswer) : m_strSketchOutput;
    };
    // A sketch that prints says so as it starts; a modem waits to be asked.
    if (!m_bModem)
        Answer(Output());
    for (;;) {
        Arrival arrival{};
        if (!m_heard.empty())
            m_heard.pop_front();
        else if (!Pull(10, arrival))
            continue;
        // One answer for what came together.
        for (bool bMore = true; bMore;)
            bMore = Pull(1, arrival);
        Answer(Output());
    }
}

void BootloaderBoard::Answer(const std::string& strText)
{
    Answer(std::span<const BYTE>(reinterpret_cast<const BYTE*>(strText.data()), strText.size()));
}

void BootloaderBoard::Answer(std::span<const BYTE> bytes)
{
    if (bytes.empty())
        return;
    Wire(bytes.size());
    const bool bGarble = WrongBaud();
    for (const BYTE by : bytes) {
        const BYTE byOut = bGarble ? Garbled(by) : by;
        if (m_nMaster >= 0 && ::write(m_nMaster, &byOut, 1) == 1)
            ++m_nBytesOut;
    }
}

std::uint64_t BootloaderBoard::Hold(std::uint64_t nMicroseconds)
{
    // From the code's own moment, however late this thread got to it.
    m_nUartOnUs = m_nCodeTimeUs;
    m_nHoldUntilUs = m_nCodeTimeUs + nMicroseconds;
    m_nHeld = 0;
    m_nCodeTimeUs = m_nHoldUntilUs;
    return m_nHoldUntilUs;
}

std::uint64_t BootloaderBoard::Ignore(std::uint64_t nMicroseconds)
{
    m_nUartOnUs = m_nCodeTimeUs + nMicroseconds;
    m_nHoldUntilUs = 0;
    m_nCodeTimeUs = m_nUartOnUs;
    // What it heard before is lost with its UART off.
    std::erase_if(m_heard, [this](const Arrival& arrival) { return arrival.nAtUs < m_nUartOnUs; });
    return m_nUartOnUs;
}

bool BootloaderBoard::SketchRuns() const
{
    const std::uint64_t nWaitEndUs = m_nWaitEndUs;
    return !m_bInBootloader || (nWaitEndUs != 0 && Clock() > nWaitEndUs);
}

BYTE BootloaderBoard::Get(std::uint64_t nDeadlineUs)
{
    m_nWaitEndUs = nDeadlineUs;
    for (;;) {
        DrainLine();
        if (!m_heard.empty()) {
            const Arrival arrival = m_heard.front();
            // It came too late: the code had stopped waiting and started
            // the sketch, which gets it.
            if (nDeadlineUs != 0 && arrival.nAtUs > nDeadlineUs) {
                m_nCodeTimeUs = std::max(m_nCodeTimeUs, nDeadlineUs);
                throw SketchStarts{nDeadlineUs};
            }
            m_heard.pop_front();
            m_nWaitEndUs = 0;
            // Held while the code was busy: it turns to it only then.
            m_nCodeTimeUs = std::max(m_nCodeTimeUs, arrival.nAtUs);
            CatchUp();
            return arrival.by;
        }
        Arrival arrival{};
        if (Pull(10, arrival))
            m_line.push_back(arrival);
    }
}

void BootloaderBoard::CatchUp()
{
    if (m_nCodeTimeUs > Clock())
        Wait(m_nCodeTimeUs - Clock());
}

void BootloaderBoard::Send(std::span<const BYTE> bytes)
{
    // The answer leaves once the code has got to it, a byte at a time.
    CatchUp();
    Answer(bytes);
    m_nCodeTimeUs = std::max(m_nCodeTimeUs, Clock());
}

std::uint64_t BootloaderBoard::Now() const { return m_nCodeTimeUs; }

void BootloaderBoard::Busy(std::uint64_t nMicroseconds)
{
    // From the code's own moment: bytes already taken off the line in the
    // meantime do not make its work start later.
    m_nCodeTimeUs += nMicroseconds;
    CatchUp();
}

void BootloaderBoard::CommandBegins()
{
    // Pulled out: the port's end sees the line hang up.
    if (m_nUnplugAfter == 0 && m_nMaster >= 0) {
        ::close(m_nMaster);
        m_nMaster = -1;
        m_nUnplugAfter = -1;
    } else if (m_nUnplugAfter > 0) {
        --m_nUnplugAfter;
    }
}

}  // namespace simulator
