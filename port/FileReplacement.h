// Writing a file the user names so that it is never seen half written and
// nothing else is lost on the way: the terminal tools' memory reads and the
// cable transfer's receiving end store their results through it.
//
// A regular target (or none yet) gets a new file beside it under a unique
// name with a recognisable prefix; Commit flushes it to disk and renames it
// over the target, keeping the old file's mode (a new one gets the umask's).
// Through a symbolic link the file the link points to is replaced and the
// link stays. A character device, or a FIFO someone reads, is written
// directly, as there is nothing to keep; a directory, a block device, a
// socket, a FIFO nobody reads and a read-only file are refused, as is a name
// longer than the system allows. Temporary files left by a run that was
// killed are removed by the next one that writes into the same directory.
#pragma once

#include <cstddef>
#include <string>

class CFileReplacement {
public:
    // Every temporary file starts with this, then its writer's process id.
    static constexpr const char* kTemporaryPrefix = ".quorix-";

    CFileReplacement() = default;
    // Without a Commit the target stays as it was and the temporary file
    // goes.
    ~CFileReplacement();
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;

    // False with Reason() and Errno() set when the target cannot be written.
    bool Open(const std::string& strTarget);
    bool Write(const void* pData, std::size_t nLength);
    // The file reaches the disk and takes the target's place.
    bool Commit();

    // What went wrong, for "FILE: reason"; the errno behind it, if any.
    const std::string& Reason() const { return m_strReason; }
    int Errno() const { return m_nErrno; }
    // Where the data goes until Commit (the target itself when direct).
    const std::string& TemporaryPath() const { return m_strTemporary; }

private:
    bool Refuse(int nErrno, std::string strReason);
    bool OpenDirect(const std::string& strTarget, bool bFifo);
    bool OpenBeside(const std::string& strTarget, bool bExists, unsigned nMode);
    void Discard();

    int m_fd = -1;
    bool m_bDirect = false;
    std::string m_strTarget;
    std::string m_strTemporary;
    std::string m_strReason;
    int m_nErrno = 0;
};

// Removes the temporary files of writers that no longer run from the
// directory; the files of running ones are left alone.
void RemoveStaleTemporaryFiles(const std::string& strDirectory);
