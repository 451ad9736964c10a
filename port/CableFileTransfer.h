// One file at a time between two PCs whose parallel ports are joined by a
// cross-over cable, on top of the port's byte transfer.
//
// On the wire, after the set-up handshake:
//   1. the set-up handshake: each end raises its handshake line (data bit
//      3) and waits for the other's. With it the sender raises data bit 0
//      and the receiver keeps it low, and each waits for the other role's
//      level: two senders or two receivers on one cable never connect;
//   2. a 260-byte zero-filled name field (the last path component only);
//   3. the length as four bytes, least significant first;
//   4. the contents;
//   5. the receiver's verdict, sent once the file is on its disk under its
//      name (or has failed to get there): a status byte (0 stored, 1 not),
//      a length byte and that many bytes of the reason in words. The
//      receiver reads the whole announced length even after a write error,
//      so the sender always reaches the verdict. Before it the sender,
//      once it has seen the last byte acknowledged, puts the complement of
//      that byte's high nibble on its nibble lines, handshake line up; the
//      receiver waits for that before it starts, and after the verdict it
//      holds its lines until the sender has acknowledged the last byte.
// There is no checksum beyond the per-byte handshake. Each PC constructs its
// object on an open port within one time-out of the other, then one sends
// and the other receives, again within one time-out of each other. Failures
// throw CParallelException.
#pragma once

#include "FileReplacement.h"
#include "ParallelPort.h"

#include <cerrno>
#include <functional>
#include <string>
#include <utility>

class CCableFileTransfer {
public:
    // Either: connects to whichever role the other end has.
    enum class Role { Either, Sender, Receiver };

    // Raises this end's handshake line and waits for the other end's, from
    // an end in the other role; throws ERROR_TIMEOUT when none comes. The
    // port is borrowed: it must stay open for the object's whole life.
    explicit CCableFileTransfer(CParallelPort* pPort, Role role = Role::Either);

    // The length field is 32 bits wide.
    static constexpr DWORD kMaxFileLength = 0xFFFFFFFF;
    // Error codes of the exceptions for a file that cannot be sent whole.
    static constexpr DWORD kErrorFileTooLarge = EFBIG;
    static constexpr DWORD kErrorFileShrank = ENODATA;
    // A pipe or a device has no length to announce.
    static constexpr DWORD kErrorNotRegularFile = ESPIPE;
    // The receiving end could not store the file; the exception's detail
    // holds its reason.
    static constexpr DWORD kErrorReceiverFailed = EREMOTEIO;

    // The transfer was asked to stop (a stop check answered); the
    // exception's detail holds why.
    static constexpr DWORD kErrorStopped = ECANCELED;

    // Asked before each chunk of the contents and once they are all in: a
    // non-empty answer (why, as "stopped by SIGINT") ends the transfer
    // with kErrorStopped. Mid-file the protocol has no word for it, so the
    // other end only stops hearing from this one; a receiver that has the
    // whole file says it in its verdict, and stores nothing.
    using StopCheck = std::function<std::string()>;
    void SetStopCheck(StopCheck check) { m_stopCheck = std::move(check); }

    // How long a sender waits for the receiver to store the file.
    static constexpr DWORD kVerdictPatienceMilliseconds = 60000;

    // Announces the file's length when it is opened and sends exactly that
    // many bytes, then waits for the receiver's verdict; answers their
    // number. A file longer than the length field can carry
    // (kErrorFileTooLarge) or not a regular file (kErrorNotRegularFile) is
    // refused before anything goes on the wire; one that ends early, having
    // shrunk on the way, throws kErrorFileShrank; a receiver that could not
    // store it, kErrorReceiverFailed.
    DWORD SendFile(const std::string& strFileName);
    // The contents always go to strFileName; the name the sender gives is
    // read off the wire and ignored. They arrive in a temporary file beside
    // it, which replaces it (keeping its permissions; through a symbolic
    // link, the file the link points to) only once the whole file is there.
    // On any failure strFileName is left as it was and the temporary file
    // is removed. A target that is no regular file, such as a device, is
    // written directly. Answers the number of bytes received, after the
    // verdict went to the sender (one that does not take it is not waited
    // for: the file is stored all the same).
    DWORD ReceiveFile(const std::string& strFileName);
    // The same into a target opened before the other end was waited for.
    DWORD ReceiveInto(CFileReplacement& file);

protected:
    // The receiver's side of step 5, after byLast, the last byte received;
    // false when the sender did not take it.
    bool SendVerdict(const std::string& strFailure, BYTE byLast);
    // The sender's side of step 5, after byLast, the last byte sent.
    void ReceiveVerdict(BYTE byLast);
    // Why to stop now; empty: go on.
    std::string StopReason() const { return m_stopCheck ? m_stopCheck() : std::string(); }

    CParallelPort* m_pPort;
    StopCheck m_stopCheck;
};
