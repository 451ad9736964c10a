/*
 * Carries one command body at a time over a serial port and waits for the answer that bears its
 * sequence number. Exchange frames and writes the message, Receive reads until it can name an
 * outcome, and that outcome decides between returning, trying again at once and draining the line
 * first. The drain flag outlives a call, so what a failed command left behind is read away before
 * the next one is sent.
 */
#include "Stk500v2Serial.h"

#include "Errors.h"

#include <array>

namespace {
constexpr std::array<BYTE, 2> kChecksumErrorBody = {0xB0, 0xC1};
}  // namespace

CStk500v2SerialTransport::CStk500v2SerialTransport(std::unique_ptr<platform::SerialPort> pPort, std::string strPath,
                                                   unsigned nBaud)
    : m_pPort(std::move(pPort)), m_strPath(std::move(strPath)), m_nBaud(nBaud)
{
}

void CStk500v2SerialTransport::PortFailed()
{
    throw CProgrammerError(Where() + " went away: " + platform::GetLastErrorDetail());
}

void CStk500v2SerialTransport::Drain()
{
    std::array<BYTE, 64> buffer{};
    // A read that stays empty for 100 ms ends the loop, and the byte count ends it on a line that
    // never goes quiet. The count is checked between reads, so the last one may pass it by up to
    // 63 bytes.
    for (std::size_t nRead = 0; nRead < kMostBytesPerAnswer;) {
        const int nCount = m_pPort->Read(buffer.data(), buffer.size(), kDrainQuietMs);
        if (nCount < 0)
            PortFailed();
        if (nCount == 0)
            break;
        nRead += static_cast<std::size_t>(nCount);
        m_nBytesReceived += static_cast<std::uint64_t>(nCount);
    }
    m_bDrain = false;
}

CStk500v2SerialTransport::Outcome CStk500v2SerialTransport::Receive(BYTE bySequence, unsigned nTimeoutMs,
                                                                    std::vector<BYTE>& body)
{
    stk500v2::CMessageReceiver receiver;
    bool bAnything = false;
    // Byte by byte: nothing past this answer is taken off the line.
    for (std::size_t nRead = 0; nRead < kMostBytesPerAnswer; ++nRead) {
        BYTE by = 0;
        // The command's own timeout holds until a message has begun; inside one, a gap of 250 ms
        // ends the wait.
        const int nCount = m_pPort->Read(&by, 1, receiver.InMessage() ? kByteGapMs : nTimeoutMs);
        if (nCount < 0)
            PortFailed();
        // Discarded answers count as something heard: a late answer followed by nothing gives
        // Noise, not Silence.
        if (nCount == 0)
            return bAnything ? Outcome::Noise : Outcome::Silence;
        bAnything = true;
        ++m_nBytesReceived;
        std::optional<stk500v2::ReceivedMessage> message = receiver.Feed(by);
        if (!message)
            continue;
        // Checked before the sequence number, which may itself be garbled when the checksum fails.
        if (!message->bChecksumOk)
            return Outcome::BadChecksum;
        // Another command's answer, late: not this one's.
        if (message->bySequence != bySequence)
            continue;
        // Both ranges are given with their ends, so a longer body that merely starts with these
        // two bytes still counts as an answer.
        if (std::equal(message->body.begin(), message->body.end(), kChecksumErrorBody.begin(),
                       kChecksumErrorBody.end()))
            return Outcome::ChecksumErrorAnswer;
        body = std::move(message->body);
        return Outcome::Answer;
    }
    return Outcome::Noise;
}

std::vector<BYTE> CStk500v2SerialTransport::Exchange(std::span<const BYTE> body, unsigned nTimeoutMs,
                                                     const char* pszWhat)
{
    bool bNoise = false;
    bool bChecksums = false;
    for (int nTry = 0; nTry < kTries; ++nTry) {
        if (m_bDrain)
            Drain();
        // Each try takes a new number, wrapping from 255 to 0. If try 1 went out as 7 and timed
        // out, its late answer cannot pass for that of try 2, sent as 8.
        const BYTE bySequence = m_bySequence++;
        const std::vector<BYTE> message = stk500v2::FrameMessage(bySequence, body);
        if (!m_pPort->Write(message.data(), message.size()))
            PortFailed();
        m_nBytesSent += message.size();
        std::vector<BYTE> answer;
        switch (Receive(bySequence, nTimeoutMs, answer)) {
        case Outcome::Answer:
            return answer;
        case Outcome::ChecksumErrorAnswer:
            // The programmer heard the message garbled and said so; the
            // line is between messages again.
            bChecksums = true;
            // Goes straight to the next try, past the drain request below; the break in the other
            // cases leaves only the switch and reaches it.
            continue;
        case Outcome::BadChecksum:
            bChecksums = true;
            break;
        case Outcome::Noise:
            bNoise = true;
            break;
        case Outcome::Silence:
            break;
        }
        // Whatever is still on its way belongs to no command.
        m_bDrain = true;
    }
    const std::string strTries = std::to_string(kTries) + " tries";
    const std::string strBaud = std::to_string(m_nBaud) + " baud";
    // The tries may have ended differently: a checksum error outranks noise, and noise outranks
    // silence.
    if (bChecksums)
        throw CProgrammerError(Where() + ": checksum errors in " + pszWhat + " on all " + strTries + " at " + strBaud +
                               ": the line garbles bytes; check --baud (115200 for most programmers) and the cable");
    if (bNoise)
        throw CProgrammerError(Where() + " sends bytes that never form an STK500 version 2 answer to " + pszWhat +
                               " at " + strBaud +
                               ": a wrong --baud (115200 for most programmers), or this port has another device");
    throw CProgrammerError("nothing answered " + std::string(pszWhat) + " on " + m_strPath + " at " + strBaud +
                           " within " + std::to_string(nTimeoutMs) + " ms, " + strTries +
                           ": check --baud (115200 for most programmers), that this is the programmer's port (a "
                           "Pololu programmer's programming port is its first), that it is plugged in, and that no "
                           "other program holds it");
}
