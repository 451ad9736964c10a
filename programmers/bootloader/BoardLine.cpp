/*
 * Wraps one open serial port as a line to the board, turning port failures into exceptions that
 * end its use. The constructor notes when the port opened, because Reset measures from then when
 * the port has no modem lines to pulse. Send and Receive share the broken mark and the byte
 * counts, and Drain is built on Receive.
 */
#include "BoardLine.h"

#include "Errors.h"
#include "Machine.h"

#include <cerrno>

CBoardLine::CBoardLine(std::string strPath, unsigned nBaud) : m_strPath(std::move(strPath)), m_nBaud(nBaud)
{
    m_pPort = platform::CurrentMachine().Serial().Open(m_strPath, nBaud);
    if (m_pPort == nullptr)
        throw CProgrammerError(platform::GetLastErrorDetail());
    m_nOpenedUs = platform::CurrentMachine().Microseconds();
}

void CBoardLine::Failed()
{
    // The mark is never cleared, so a later Send or Receive throws before it touches the port.
    m_bBroken = true;
    throw CProgrammerError("the board on " + m_strPath + " went away: " + platform::GetLastErrorDetail() +
                           " The chip may be partly programmed.");
}

bool CBoardLine::Reset()
{
    platform::Machine& machine = platform::CurrentMachine();
    if (m_bModemLines && !m_pPort->SetOutputs(0)) {
        // A port that cannot set its lines at all; any other failure is
        // the port going away.
        const DWORD dwError = platform::GetLastError();
        if (dwError != ENOTTY && dwError != EINVAL && dwError != ENOSYS)
            Failed();
        m_bModemLines = false;
    }
    if (m_bModemLines) {
        machine.Sleep(kDropMs);
        if (!m_pPort->SetOutputs(platform::kLineDtr | platform::kLineRts))
            Failed();
        machine.Sleep(kStartUpMs);
    } else {
        // The open was the reset: its start-up is waited from then.
        const std::uint64_t nSinceUs = machine.Microseconds() - m_nOpenedUs;
        // Opened 30 ms ago, the wait is 70 ms; after 100 ms or more there is none. The test also
        // keeps the unsigned subtraction from wrapping.
        if (nSinceUs < std::uint64_t{kStartUpMs} * 1000)
            platform::WaitMicroseconds(std::uint64_t{kStartUpMs} * 1000 - nSinceUs);
    }
    if (!m_pPort->DiscardInput())
        Failed();
    return m_bModemLines;
}

void CBoardLine::Send(std::span<const BYTE> bytes)
{
    if (m_bBroken || !m_pPort->Write(bytes.data(), bytes.size()))
        Failed();
    m_nBytesSent += bytes.size();
}

std::vector<BYTE> CBoardLine::Receive(std::size_t nCount, DWORD dwFirstMs, DWORD dwNextMs)
{
    if (m_bBroken)
        Failed();
    std::vector<BYTE> bytes(nCount);
    std::size_t nHave = 0;
    while (nHave < nCount) {
        const int nRead = m_pPort->Read(bytes.data() + nHave, nCount - nHave, nHave == 0 ? dwFirstMs : dwNextMs);
        if (nRead < 0)
            Failed();
        // Zero means silence, which ends the loop with what has come so far and is no failure.
        if (nRead == 0)
            break;
        nHave += static_cast<std::size_t>(nRead);
    }
    bytes.resize(nHave);
    m_nBytesReceived += nHave;
    return bytes;
}

std::vector<BYTE> CBoardLine::Drain(DWORD dwQuietMs, std::size_t nMost)
{
    std::vector<BYTE> drained;
    while (drained.size() < nMost) {
        // Receive itself stops at a quiet spell, so after a short read another spell must pass
        // before the empty result ends the loop.
        const std::vector<BYTE> bytes = Receive(nMost - drained.size(), dwQuietMs, dwQuietMs);
        if (bytes.empty())
            break;
        drained.insert(drained.end(), bytes.begin(), bytes.end());
    }
    return drained;
}
