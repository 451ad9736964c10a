// The file protocol over the cable: set-up handshake, name field, length and
// contents in chunks of at most 4096 bytes.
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
#include <atomic>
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
    CFileHandle& operator=(CFileHandle&& other) noexcept
    {
        Close();
        m_fd = other.Release();
        return *this;
    }

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }
    // Hands the descriptor over; the caller closes it.
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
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

// Where a received file is written until it has arrived whole: a new file
// beside the target, renamed over it at the end and removed on any failure,
// so the target is never seen half written. A target that exists and is no
// regular file (a device, a pipe) has nothing to keep and is written to
// directly.
class CIncomingFile {
public:
    CIncomingFile() = default;
    ~CIncomingFile()
    {
        m_file.Close();
        if (!m_strTemporary.empty())
            ::unlink(m_strTemporary.c_str());
    }
    CIncomingFile(const CIncomingFile&) = delete;
    CIncomingFile& operator=(const CIncomingFile&) = delete;

    // False, with errno set, when the file cannot be made.
    bool Open(const std::string& strTarget)
    {
        struct stat status {};
        const bool bExists = ::stat(strTarget.c_str(), &status) == 0;
        if (bExists && !S_ISREG(status.st_mode)) {
            m_file = CFileHandle(::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC));
            return m_file.IsOpen();
        }
        // Through a symbolic link it is the file the link points to that is
        // replaced; the link stays.
        std::error_code error;
        const std::filesystem::path target =
            bExists ? std::filesystem::canonical(strTarget, error) : std::filesystem::path(strTarget);
        if (error) {
            errno = error.value();
            return false;
        }
        static std::atomic<unsigned> s_nNext{0};
        const std::string strStem = (target.parent_path() / ("." + target.filename().string())).string() + "." +
                                    std::to_string(::getpid()) + "-";
        std::string strTemporary;
        do {
            strTemporary = strStem + std::to_string(s_nNext++) + ".part";
            m_file = CFileHandle(::open(strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        } while (!m_file.IsOpen() && errno == EEXIST);
        if (!m_file.IsOpen())
            return false;
        m_strTemporary = strTemporary;
        m_strTarget = target.string();
        return !bExists || ::fchmod(m_file.Get(), status.st_mode & 07777) == 0;
    }

    int Get() const { return m_file.Get(); }

    // The file has arrived: it goes to disk and takes the target's place.
    // False, with errno set, when it cannot; the target is then unchanged.
    bool Commit()
    {
        if (m_strTemporary.empty())
            return ::close(m_file.Release()) == 0;
        if (::fsync(m_file.Get()) != 0 || ::close(m_file.Release()) != 0)
            return false;
        if (::rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0)
            return false;
        m_strTemporary.clear();
        return true;
    }

private:
    CFileHandle m_file{-1};
    std::string m_strTemporary;
    std::string m_strTarget;
};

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
    DWORD dwRemaining = dwLength;
    while (dwRemaining != 0) {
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
        dwRemaining -= static_cast<DWORD>(nRead);
    }
    return dwLength;
}

DWORD CCableFileTransfer::ReceiveFile(const std::string& strFileName)
{
    assert(m_pPort != nullptr);
    CIncomingFile file;
    if (!file.Open(strFileName)) {
        platform::SetLastError(static_cast<DWORD>(errno));
        Trace("Could not open the file to receive into, %s\n", strFileName.c_str());
        CParallelPort::ThrowParallelException(0);
    }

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

    std::array<BYTE, kChunkSize> abyChunk;
    DWORD dwRemaining = dwLength;
    while (dwRemaining != 0) {
        const DWORD dwChunk = std::min(dwRemaining, kChunkSize);
        if (!m_pPort->ReadBytes(abyChunk.data(), dwChunk)) {
            Trace("Failed to receive the file contents\n");
            CParallelPort::ThrowParallelException(platform::ERROR_TIMEOUT);
        }
        if (!WriteAll(file.Get(), abyChunk.data(), dwChunk)) {
            TraceFileError("An error occurred writing the file which was being received\n");
            CParallelPort::ThrowParallelException(0);
        }
        dwRemaining -= dwChunk;
    }
    if (!file.Commit()) {
        TraceFileError("An error occurred writing the file which was being received\n");
        CParallelPort::ThrowParallelException(0);
    }
    return dwLength;
}
