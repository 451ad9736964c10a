// The file protocol over the cable (its steps are listed in the header):
// set-up handshake with the roles, name field, length, contents in chunks
// of at most 4096 bytes, and the receiver's verdict.
//
// Files are opened without the deny-write sharing of the original design:
// Linux has no mandatory equivalent (advisory locks bind only those who ask
// for them), so another program may write a file while it travels. The
// sender therefore holds to the length it announced, and the receiver keeps
// what it gets apart from the target until the whole file is there.
#include "CableFileTransfer.h"

#include "Errors.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using platform::Trace;

namespace {

constexpr DWORD kNameFieldSize = 260;
constexpr DWORD kLengthFieldSize = 4;
constexpr DWORD kChunkSize = 4096;
constexpr BYTE kHandshakeLine = 0x08;
// The sender's data bit 0, which the cable brings in on status bit 3.
constexpr BYTE kSenderLine = 0x01;
constexpr BYTE kSenderStatus = 0x08;
constexpr BYTE kHandshakeStatus = 0x40;

// The turn-around: the sender, having seen the receiver acknowledge the last
// byte, puts the complement of that byte's high nibble on its nibble lines
// (handshake line still up). The receiver holds its acknowledgement until it
// sees them, so the sender cannot miss it however late it looks.
BYTE TurnLines(BYTE byLast)
{
    const BYTE byNibble = static_cast<BYTE>((~byLast >> 4) & 0x0F);
    return static_cast<BYTE>((byNibble & 0x07) | ((byNibble & 0x08) << 1) | kHandshakeLine);
}

bool ShowsTurn(BYTE byStatus, BYTE byLast)
{
    const BYTE byNibble = static_cast<BYTE>(((byStatus >> 3) & 0x07) | ((byStatus >> 4) & 0x08));
    return (byStatus & kHandshakeStatus) != 0 && byNibble == ((~byLast >> 4) & 0x0F);
}

// Closes the file whenever a transfer ends, normally or by an exception.
class CFileHandle {
public:
    explicit CFileHandle(int fd) : m_fd(fd) {}
    ~CFileHandle() { Close(); }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

ssize_t ReadChunk(int fd, BYTE* pbyBuffer, DWORD dwLength)
{
    ssize_t nRead = 0;
    do {
        nRead = ::read(fd, pbyBuffer, dwLength);
    } while (nRead < 0 && errno == EINTR);
    return nRead;
}

// Keeps the failed file call's error for the exception that follows.
void TraceFileError(const char* pszTrace)
{
    platform::SetLastError(static_cast<DWORD>(errno));
    Trace("%s", pszTrace);
}

}  // namespace

CCableFileTransfer::CCableFileTransfer(CParallelPort* pPort, Role role) : m_pPort(nullptr)
{
    assert(pPort != nullptr && pPort->IsOpen());
    // An ECP port in one of its other modes may have turned its data lines
    // into inputs; the cable needs them driven.
    if (pPort->GetPortInfo().m_nType == PortTypeECP)
        pPort->SetECPMode(ECPModeSPP);
    pPort->WriteData(role == Role::Sender ? kHandshakeLine | kSenderLine : kHandshakeLine);
    const DWORD dwStart = platform::CurrentMachine().GetTickCount();
    BYTE byStatus = 0;
    bool bConnected = false;
    while (!bConnected && pPort->WaitForAck(true, dwStart, &byStatus)) {
        const bool bOtherSends = (byStatus & kSenderStatus) != 0;
        bConnected = role == Role::Either || bOtherSends == (role == Role::Receiver);
    }
    if (!bConnected) {
        Trace("Could not setup file transfer, other end busy\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    m_pPort = pPort;
}

DWORD CCableFileTransfer::SendFile(const std::string& strFileName)
{
    assert(m_pPort != nullptr);
    CFileHandle file(::open(strFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        platform::SetLastError(static_cast<DWORD>(errno));
        Trace("Could not open the file to send, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(0);
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        TraceFileError("An error occurred reading from the file to send\n");
        CParallelPort::ThrowParallelException(0);
    }
    if (!S_ISREG(status.st_mode)) {
        Trace("The file to send is not a regular file, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(kErrorNotRegularFile);
    }
    if (static_cast<unsigned long long>(status.st_size) > kMaxFileLength) {
        Trace("The file to send is too large for the length field, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(kErrorFileTooLarge);
    }
    const DWORD dwLength = static_cast<DWORD>(status.st_size);

    // The name is cut, if need be, so that it keeps its terminator inside the
    // field.
    std::array<char, kNameFieldSize> acName{};
    const std::string strName = std::filesystem::path(strFileName).filename().string();
    std::memcpy(acName.data(), strName.data(), std::min<size_t>(strName.size(), kNameFieldSize - 1));
    if (!m_pPort->WriteBytes(acName.data(), kNameFieldSize)) {
        Trace("Failed to send the filename\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    // Least significant byte first.
    const BYTE abyLength[kLengthFieldSize] = {static_cast<BYTE>(dwLength), static_cast<BYTE>(dwLength >> 8),
                                              static_cast<BYTE>(dwLength >> 16), static_cast<BYTE>(dwLength >> 24)};
    if (!m_pPort->WriteBytes(abyLength, kLengthFieldSize)) {
        Trace("Failed to send the file length\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    // Exactly the length announced: bytes added since are not sent, and a
    // file that ends early cannot be padded into what it was.
    std::array<BYTE, kChunkSize> abyChunk;
    BYTE byLast = abyLength[kLengthFieldSize - 1];
    DWORD dwRemaining = dwLength;
    while (dwRemaining != 0) {
        if (const std::string strStop = StopReason(); !strStop.empty()) {
            Trace("Sending stopped: %s\n", strStop.c_str());
            CParallelPort::ThrowParallelException(kErrorStopped, strStop);
        }
        const ssize_t nRead = ReadChunk(file.Get(), abyChunk.data(), std::min(dwRemaining, kChunkSize));
        if (nRead < 0) {
            TraceFileError("An error occurred reading from the file to send\n");
            CParallelPort::ThrowParallelException(0);
        }
        if (nRead == 0) {
            Trace("The file to send ended %lu bytes before its announced length\n",
                  static_cast<unsigned long>(dwRemaining));
            CParallelPort::ThrowParallelException(kErrorFileShrank);
        }
        if (!m_pPort->WriteBytes(abyChunk.data(), static_cast<DWORD>(nRead))) {
            Trace("Failed to send the file contents\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
        byLast = abyChunk[static_cast<size_t>(nRead) - 1];
        dwRemaining -= static_cast<DWORD>(nRead);
    }
    ReceiveVerdict(byLast);
    return dwLength;
}

void CCableFileTransfer::ReceiveVerdict(BYTE byLast)
{
    // The receiver may still be flushing the file to its disk: its first
    // byte is waited for longer than the port's time-out.
    platform::Machine& machine = platform::CurrentMachine();
    const DWORD dwStart = machine.GetTickCount();
    // The last byte sent is over only when the receiver has raised its line
    // for its high nibble; until then its low line is no verdict's start.
    if (!m_pPort->WaitForAck(true, dwStart)) {
        Trace("Failed to send the file contents\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    m_pPort->WriteData(TurnLines(byLast));
    // The verdict's first nibble is awaited on its own: a byte whose start
    // came just before one attempt's time-out would be cut off half-way,
    // and the two ends would never find step again.
    while (!m_pPort->WaitForAck(false, machine.GetTickCount())) {
        if (machine.GetTickCount() - dwStart > kVerdictPatienceMilliseconds) {
            Trace("The receiver did not confirm the file\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
    }
    BYTE byStatus = 0;
    BYTE byLength = 0;
    std::array<char, 256> acReason{};
    if (!m_pPort->ReceiveByte(byStatus) || !m_pPort->ReceiveByte(byLength) ||
        !m_pPort->ReadBytes(acReason.data(), byLength)) {
        Trace("The receiver did not confirm the file\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    if (byStatus != 0) {
        const std::string strReason(acReason.data(), byLength);
        Trace("The receiver could not store the file: %s\n", strReason.c_str());
        CParallelPort::ThrowParallelException(kErrorReceiverFailed, strReason);
    }
}

bool CCableFileTransfer::SendVerdict(const std::string& strFailure, BYTE byLast)
{
    // Until the sender shows the turn-around it may not have seen this end
    // acknowledge the last byte, and would take the verdict's first nibble
    // for that byte's acknowledgement still to come.
    platform::Machine& machine = platform::CurrentMachine();
    const DWORD dwStart = machine.GetTickCount();
    while (!ShowsTurn(m_pPort->ReadStatus(), byLast)) {
        if (machine.GetTickCount() - dwStart > m_pPort->GetTimeout())
            return false;
    }
    const std::string strReason = strFailure.substr(0, 255);
    const BYTE abyHead[2] = {static_cast<BYTE>(strFailure.empty() ? 0 : 1), static_cast<BYTE>(strReason.size())};
    // A byte is sent once its last nibble is on the lines, but it is read
    // only when the sender acknowledges that nibble. This end may be
    // switched off or let go of its lines right after the verdict, so the
    // last byte is over only when the sender has taken it.
    return m_pPort->WriteBytes(abyHead, 2) &&
           m_pPort->WriteBytes(strReason.data(), static_cast<DWORD>(strReason.size())) &&
           m_pPort->WaitForAck(true, platform::CurrentMachine().GetTickCount());
}

DWORD CCableFileTransfer::ReceiveFile(const std::string& strFileName)
{
    assert(m_pPort != nullptr);
    CFileReplacement file;
    if (!file.Open(strFileName)) {
        platform::SetLastError(static_cast<DWORD>(file.Errno()));
        Trace("Could not open the file to receive into, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(0);
    }
    return ReceiveInto(file);
}

DWORD CCableFileTransfer::ReceiveInto(CFileReplacement& file)
{
    assert(m_pPort != nullptr);
    std::array<BYTE, kNameFieldSize> abyName;
    if (!m_pPort->ReadBytes(abyName.data(), kNameFieldSize)) {
        Trace("Failed to receive the filename\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    BYTE abyLength[kLengthFieldSize];
    if (!m_pPort->ReadBytes(abyLength, kLengthFieldSize)) {
        Trace("Failed to receive the file length\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    const DWORD dwLength = static_cast<DWORD>(abyLength[0]) | (static_cast<DWORD>(abyLength[1]) << 8) |
                           (static_cast<DWORD>(abyLength[2]) << 16) | (static_cast<DWORD>(abyLength[3]) << 24);

    // After a write error the rest is still taken off the wire, so that the
    // sender hears why the file did not arrive.
    bool bWriting = true;
    std::array<BYTE, kChunkSize> abyChunk;
    BYTE byLast = abyLength[kLengthFieldSize - 1];
    DWORD dwRemaining = dwLength;
    while (dwRemaining != 0) {
        if (const std::string strStop = StopReason(); !strStop.empty()) {
            Trace("Receiving stopped: %s\n", strStop.c_str());
            CParallelPort::ThrowParallelException(kErrorStopped, strStop);
        }
        const DWORD dwChunk = std::min(dwRemaining, kChunkSize);
        if (!m_pPort->ReadBytes(abyChunk.data(), dwChunk)) {
            Trace("Failed to receive the file contents\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
        bWriting = bWriting && file.Write(abyChunk.data(), dwChunk);
        byLast = abyChunk[dwChunk - 1];
        dwRemaining -= dwChunk;
    }
    // With the whole file in, the verdict can tell the sender why it is
    // not stored.
    if (const std::string strStop = StopReason(); !strStop.empty()) {
        SendVerdict(strStop, byLast);
        Trace("Receiving stopped: %s\n", strStop.c_str());
        CParallelPort::ThrowParallelException(kErrorStopped, strStop);
    }
    if (!bWriting || !file.Commit()) {
        SendVerdict(file.Reason(), byLast);
        platform::SetLastError(static_cast<DWORD>(file.Errno()));
        Trace("An error occurred writing the file which was being received\n");
        CParallelPort::ThrowParallelException(0);
    }
    if (!SendVerdict({}, byLast))
        Trace("The sender did not take the confirmation\n");
    return dwLength;
}
