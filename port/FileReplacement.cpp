/*
 * Writes a file under a temporary name in the target's own directory and puts it in place by a
 * rename, so a reader finds either the old contents or the complete new ones. Open inspects the
 * target and picks one of two ways: OpenBeside for regular or new files, OpenDirect for character
 * devices and FIFOs. Write then feeds the descriptor and Commit finishes the job. Failures after
 * that choice and before it go through Refuse, which drops the descriptor and the temporary file,
 * so a later Commit cannot replace the target.
 */
#include "FileReplacement.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The room a temporary name needs beside the target's own name: the
// prefix, a process id, two dashes and mkstemp's six characters.
constexpr std::size_t kTemporaryOverhead = 32;

// A bare name such as "dump.bin" has an empty parent path; "." lets the callers open the directory
// and build a path from it.
std::string DirectoryOf(const std::string& strPath)
{
    const std::filesystem::path directory = std::filesystem::path(strPath).parent_path();
    return directory.empty() ? std::string(".") : directory.string();
}

std::string SystemText(int nErrno) { return std::strerror(nErrno); }

mode_t CurrentUmask()
{
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A process id at the start of a temporary name's tail, or 0.
pid_t WriterOf(const char* pszName)
{
    const std::size_t nPrefix = std::strlen(CFileReplacement::kTemporaryPrefix);
    if (std::strncmp(pszName, CFileReplacement::kTemporaryPrefix, nPrefix) != 0)
        return 0;
    char* pszEnd = nullptr;
    const long nPid = std::strtol(pszName + nPrefix, &pszEnd, 10);
    // The number must have at least one digit and end at a dash: ".quorix-123-dump.bin.Ab12Cd"
    // gives 123, ".quorix-dump" gives 0.
    return pszEnd != pszName + nPrefix && *pszEnd == '-' && nPid > 0 ? static_cast<pid_t>(nPid) : 0;
}

}  // namespace

void RemoveStaleTemporaryFiles(const std::string& strDirectory)
{
    DIR* pDirectory = ::opendir(strDirectory.c_str());
    if (pDirectory == nullptr)
        return;
    // Names are gathered first and unlinked after the directory is closed, so the listing does not
    // change while it is being read.
    std::vector<std::string> stale;
    while (const dirent* pEntry = ::readdir(pDirectory)) {
        // Signal 0 delivers nothing and only tests whether the process exists. The id may since
        // belong to another process; the file then stays until a later call.
        const pid_t pid = WriterOf(pEntry->d_name);
        // A writer that still runs, or one this user may not signal, keeps its
        // file.
        if (pid == 0 || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        stale.push_back(strDirectory + "/" + pEntry->d_name);
    }
    ::closedir(pDirectory);
    for (const std::string& strPath : stale) {
        struct stat status {};
        // Only regular files this user made: never someone else's.
        if (::lstat(strPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
            ::unlink(strPath.c_str());
    }
}

CFileReplacement::~CFileReplacement() { Discard(); }

// May be called repeatedly, as the descriptor and the name are reset here. In direct mode
// m_strTemporary holds the target's own name, so the m_bDirect test keeps a device or FIFO from
// being unlinked.
void CFileReplacement::Discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_bDirect && !m_strTemporary.empty())
        ::unlink(m_strTemporary.c_str());
    m_strTemporary.clear();
}

// The error code comes in by value because close and unlink in Discard may change errno. The
// constant false lets callers fail in one return statement.
bool CFileReplacement::Refuse(int nErrno, std::string strReason)
{
    Discard();
    m_nErrno = nErrno;
    m_strReason = std::move(strReason);
    return false;
}

bool CFileReplacement::Open(const std::string& strTarget)
{
    Discard();
    m_strTarget = strTarget;
    if (strTarget.empty())
        return Refuse(ENOENT, "no file name given");
    if (std::filesystem::path(strTarget).filename().string().size() > NAME_MAX)
        return Refuse(ENAMETOOLONG,
                      "the name is too long: a file name may have at most " + std::to_string(NAME_MAX) + " bytes");
    // PATH_MAX counts the terminating null, hence the limit of one byte less.
    if (strTarget.size() >= PATH_MAX)
        return Refuse(ENAMETOOLONG, "the path is too long: at most " + std::to_string(PATH_MAX - 1) + " bytes");

    struct stat status {};
    // stat follows links, so ENOENT from it while lstat succeeds means a link whose target is
    // missing.
    if (::stat(strTarget.c_str(), &status) != 0) {
        const int nErrno = errno;
        struct stat link {};
        if (nErrno == ENOENT && ::lstat(strTarget.c_str(), &link) == 0)
            return Refuse(ENOENT, "it is a symbolic link to a file that does not exist");
        if (nErrno != ENOENT)
            return Refuse(nErrno, SystemText(nErrno));
        // With a umask of 022 a new file gets 0644.
        return OpenBeside(strTarget, false, 0666 & ~CurrentUmask());
    }
    if (S_ISDIR(status.st_mode))
        return Refuse(EISDIR, "it is a directory: give a file name");
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))
        return OpenDirect(strTarget, S_ISFIFO(status.st_mode));
    if (!S_ISREG(status.st_mode))
        return Refuse(EINVAL, "it is neither a regular file nor a character device nor a FIFO");
    // A file nobody may write is one its owner meant to keep, even where
    // the system would let this user replace it.
    if ((status.st_mode & 0222) == 0 || ::access(strTarget.c_str(), W_OK) != 0)
        return Refuse(EACCES, "it is read-only: make it writable (chmod u+w) or choose another name");
    // Through a symbolic link: the file it points to is replaced.
    std::error_code error;
    // Renaming onto the link's own name would replace the link, so the resolved path is handed on.
    const std::filesystem::path real = std::filesystem::canonical(strTarget, error);
    if (error)
        return Refuse(error.value(), error.message());
    return OpenBeside(real.string(), true, status.st_mode & 07777);
}

bool CFileReplacement::OpenDirect(const std::string& strTarget, bool bFifo)
{
    // Without a reader a FIFO would keep the writer waiting for ever.
    m_fd = ::open(strTarget.c_str(), O_WRONLY | O_CLOEXEC | (bFifo ? O_NONBLOCK : 0));
    if (m_fd < 0) {
        const int nErrno = errno;
        return Refuse(nErrno, bFifo && nErrno == ENXIO ? "it is a FIFO that nobody reads" : SystemText(nErrno));
    }
    // Non-blocking mode was only needed for the open; left on, a full FIFO would make Write fail
    // with EAGAIN instead of waiting.
    if (bFifo)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_bDirect = true;
    m_strTemporary = strTarget;
    return true;
}

// The temporary file shares the target's directory because rename cannot cross file systems.
bool CFileReplacement::OpenBeside(const std::string& strTarget, bool bExists, unsigned nMode)
{
    const std::string strDirectory = DirectoryOf(strTarget);
    RemoveStaleTemporaryFiles(strDirectory);
    std::string strName = std::filesystem::path(strTarget).filename().string();
    // With a NAME_MAX of 255 at most 223 bytes of the name are kept, leaving 32 for the rest.
    strName.resize(std::min(strName.size(), std::size_t{NAME_MAX} - kTemporaryOverhead));
    std::string strTemplate =
        strDirectory + "/" + kTemporaryPrefix + std::to_string(::getpid()) + "-" + strName + ".XXXXXX";
    m_fd = ::mkostemp(strTemplate.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int nErrno = errno;
        return Refuse(nErrno, "cannot create a file in " + strDirectory + ": " + SystemText(nErrno));
    }
    m_bDirect = false;
    // mkostemp has replaced the X characters in place, so the name is only final now.
    m_strTemporary = strTemplate;
    m_strTarget = strTarget;
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly; fchmod
    // ignores the umask.
    if (::fchmod(m_fd, nMode) != 0)
        return Refuse(errno, SystemText(errno));
    if (bExists) {
        struct stat status {};
        // Root replacing another user's file leaves it theirs; anyone else
        // cannot give a file away and keeps it.
        if (::stat(strTarget.c_str(), &status) == 0 && status.st_uid != ::geteuid()) {
            const bool bGivenBack = ::fchown(m_fd, status.st_uid, status.st_gid) == 0;
            static_cast<void>(bGivenBack);
        }
    }
    return true;
}

bool CFileReplacement::Write(const void* pData, std::size_t nLength)
{
    const auto* pbyData = static_cast<const unsigned char*>(pData);
    while (nLength != 0) {
        // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the loop goes on
        // with the remaining 5904.
        const ssize_t nWritten = ::write(m_fd, pbyData, nLength);
        if (nWritten < 0) {
            if (errno == EINTR)
                continue;
            return Refuse(errno, SystemText(errno));
        }
        pbyData += nWritten;
        nLength -= static_cast<std::size_t>(nWritten);
    }
    return true;
}

bool CFileReplacement::Commit()
{
    // After a refusal the descriptor is gone, and the earlier reason is repeated here.
    if (m_fd < 0)
        return Refuse(EBADF, m_strReason.empty() ? SystemText(EBADF) : m_strReason);
    if (m_bDirect) {
        const int fd = m_fd;
        // The descriptor is forgotten before the close, so that Refuse cannot close the same
        // number again.
        m_fd = -1;
        m_strTemporary.clear();
        return ::close(fd) == 0 || Refuse(errno, SystemText(errno));
    }
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on an incomplete file.
    if (::fsync(m_fd) != 0)
        return Refuse(errno, SystemText(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return Refuse(errno, SystemText(errno));
    if (::rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0)
        return Refuse(errno, SystemText(errno));
    // The temporary name no longer exists; clearing it leaves Discard nothing to unlink.
    m_strTemporary.clear();
    // The rename itself reaches the disk with the directory.
    const int dirFd = ::open(DirectoryOf(m_strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced at this point, so a failure to sync the directory does not
    // turn Commit into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
