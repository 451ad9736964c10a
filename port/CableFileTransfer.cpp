// The file protocol over the cable: set-up handshake, name field, length and
// contents in chunks of at most 4096 bytes.
//
// Files are opened without the deny-write sharing of the original design:
// Linux has no mandatory equivalent (advisory locks bind only those who ask
// for them), so another program may write a file while it travels.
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

ssize_t ReadChunk(int fd, BYTE* pbyBuffer)
{
    ssize_t nRead = 0;
    do {
        nRead = ::read(fd, pbyBuffer, kChunkSize);
    } while (nRead < 0 && errno == EINTR);
    return nRead;
}

bool WriteAll(int fd, const BYTE* pbyData, DWORD dwLength)
{
    while (dwLength != 0) {
        const ssize_t nWritten = ::write(fd, pbyData, dwLength);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pbyData += nWritten;
        dwLength -= static_cast<DWORD>(nWritten);
    }
    return true;
}

// Keeps the failed file call's error for the exception that follows.
void TraceFileError(const char* pszTrace)
{
    platform::SetLastError(static_cast<DWORD>(errno));
    Trace("%s", pszTrace);
}

// A file that did not arrive whole is not left behind.
void DiscardReceivedFile(CFileHandle& file, const std::string& strFileName, const char* pszTrace)
{
    Trace("%s", pszTrace);
    file.Close();
    ::unlink(strFileName.c_str());
}

}  // namespace

CCableFileTransfer::CCableFileTransfer(CParallelPort* pPort) : m_pPort(nullptr)
{
    assert(pPort != nullptr && pPort->IsOpen());
    // An ECP port in one of its other modes may have turned its data lines
    // into inputs; the cable needs them driven.
    if (pPort->GetPortInfo().m_nType == PortTypeECP)
        pPort->SetECPMode(ECPModeSPP);
    pPort->WriteData(kHandshakeLine);
    if (!pPort->WaitForAck(true, platform::CurrentMachine().GetTickCount())) {
        Trace("Could not setup file transfer, other end busy\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    m_pPort = pPort;
}

void CCableFileTransfer::SendFile(const std::string& strFileName)
{
    assert(m_pPort != nullptr);
    CFileHandle file(::open(strFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        platform::SetLastError(static_cast<DWORD>(errno));
        Trace("Could not open the file to send, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(0);
    }

    // The name is cut, if need be, so that it keeps its terminator inside the
    // field.
    std::array<char, kNameFieldSize> acName{};
    const std::string strName = std::filesystem::path(strFileName).filename().string();
    std::memcpy(acName.data(), strName.data(), std::min<size_t>(strName.size(), kNameFieldSize - 1));
    if (!m_pPort->WriteBytes(acName.data(), kNameFieldSize)) {
        Trace("Failed to send the filename\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        TraceFileError("An error occurred reading from the file to send\n");
        CParallelPort::ThrowParallelException(0);
    }
    // The length field is 32 bits wide, least significant byte first.
    const DWORD dwLength = static_cast<DWORD>(status.st_size);
    const BYTE abyLength[kLengthFieldSize] = {static_cast<BYTE>(dwLength), static_cast<BYTE>(dwLength >> 8),
                                              static_cast<BYTE>(dwLength >> 16), static_cast<BYTE>(dwLength >> 24)};
    if (!m_pPort->WriteBytes(abyLength, kLengthFieldSize)) {
        Trace("Failed to send the file length\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    std::array<BYTE, kChunkSize> abyChunk;
    ssize_t nRead = 0;
    do {
        nRead = ReadChunk(file.Get(), abyChunk.data());
        if (nRead < 0) {
            TraceFileError("An error occurred reading from the file to send\n");
            CParallelPort::ThrowParallelException(0);
        }
        if (!m_pPort->WriteBytes(abyChunk.data(), static_cast<DWORD>(nRead))) {
            Trace("Failed to send the file contents\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
    } while (nRead != 0);
}

void CCableFileTransfer::ReceiveFile(const std::string& strFileName)
{
    assert(m_pPort != nullptr);
    CFileHandle file(::open(strFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.IsOpen()) {
        platform::SetLastError(static_cast<DWORD>(errno));
        Trace("Could not open the file to receive into, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(0);
    }

    std::array<BYTE, kNameFieldSize> abyName;
    if (!m_pPort->ReadBytes(abyName.data(), kNameFieldSize)) {
        DiscardReceivedFile(file, strFileName, "Failed to receive the filename\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }

    BYTE abyLength[kLengthFieldSize];
    if (!m_pPort->ReadBytes(abyLength, kLengthFieldSize)) {
        DiscardReceivedFile(file, strFileName, "Failed to receive the file length\n");
        CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
    }
    const DWORD dwLength = static_cast<DWORD>(abyLength[0]) | (static_cast<DWORD>(abyLength[1]) << 8) |
                           (static_cast<DWORD>(abyLength[2]) << 16) | (static_cast<DWORD>(abyLength[3]) << 24);

    std::array<BYTE, kChunkSize> abyChunk;
    DWORD dwRemaining = dwLength;
    do {
        const DWORD dwChunk = std::min(dwRemaining, kChunkSize);
        if (!m_pPort->ReadBytes(abyChunk.data(), dwChunk)) {
            DiscardReceivedFile(file, strFileName, "Failed to receive the file contents\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
        // What was written so far stays on disk.
        if (!WriteAll(file.Get(), abyChunk.data(), dwChunk)) {
            TraceFileError("An error occurred writing the file which was being received\n");
            CParallelPort::ThrowParallelException(0);
        }
        dwRemaining -= dwChunk;
    } while (dwRemaining != 0);
}
