// The STK500 version 2 command set on a serial port (an STK500, a serial
// AVRISP, a Pololu programmer's programming port, a clone on a USB-serial
// bridge): each body framed in a message with a sequence number and a
// checksum, strictly one command and its answer at a time.
//
// An answer under another sequence number is not this command's and is
// discarded; a checksum error either way (the programmer's B0 C1, or an
// answer whose own checksum fails) and silence are tried again, a few times,
// each with a new number, after the line is drained (a wait and every byte
// that arrives read away). Every read is bounded, by time and by count, so
// a line of noise ends too. What never comes right throws CProgrammerError
// saying what was seen: silence, bytes that never form a message (a wrong
// baud rate or another device), or checksum errors on every try.
#pragma once

#include "SerialPort.h"
#include "Stk500v2Framing.h"
#include "Stk500v2Transport.h"

#include <cstdint>
#include <memory>
#include <string>

class CStk500v2SerialTransport : public CStk500v2Transport {
public:
    static constexpr unsigned kDefaultBaud = 115200;
    static constexpr int kTries = 3;
    // The longest pause between two bytes of one answer.
    static constexpr DWORD kByteGapMs = 250;
    // How long the line is listened to when drained, and the longest pause
    // within what is drained.
    static constexpr DWORD kDrainQuietMs = 100;
    // More than this many bytes without this command's answer is noise.
    static constexpr std::size_t kMostBytesPerAnswer = 4 * (stk500v2::kMostBodyBytes + 6);

    CStk500v2SerialTransport(std::unique_ptr<platform::SerialPort> pPort, std::string strPath, unsigned nBaud);

    std::vector<BYTE> Exchange(std::span<const BYTE> body, unsigned nTimeoutMs, const char* pszWhat) override;
    std::string Where() const override { return "the STK500 v2 programmer on " + m_strPath; }
    // Reads away whatever the line holds until it has been quiet a while.
    void Drain();
    std::uint64_t BytesSent() const { return m_nBytesSent; }
    std::uint64_t BytesReceived() const { return m_nBytesReceived; }

private:
    enum class Outcome { Answer, Silence, Noise, BadChecksum, ChecksumErrorAnswer };

    Outcome Receive(BYTE bySequence, unsigned nTimeoutMs, std::vector<BYTE>& body);
    [[noreturn]] void PortFailed();

    std::unique_ptr<platform::SerialPort> m_pPort;
    std::string m_strPath;
    unsigned m_nBaud;
    BYTE m_bySequence = 1;
    bool m_bDrain = true;
    std::uint64_t m_nBytesSent = 0;
    std::uint64_t m_nBytesReceived = 0;
};
