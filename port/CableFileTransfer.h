// One file at a time between two PCs whose parallel ports are joined by a
// cross-over cable, on top of the port's byte transfer.
//
// On the wire a file is a 260-byte zero-filled name field (the last path
// component only), its length as four bytes, least significant first, and
// its contents; there is no framing, checksum or acknowledgement beyond the
// per-byte handshake. Each PC constructs its object on an open port within
// one time-out of the other, then one sends and the other receives, again
// within one time-out of each other. Failures throw CParallelException.
#pragma once

#include "ParallelPort.h"

#include <cerrno>
#include <string>

class CCableFileTransfer {
public:
    // Raises this end's handshake line and waits for the other end's;
    // throws ERROR_TIMEOUT when it stays low. The port is borrowed: it must
    // stay open for the object's whole life.
    explicit CCableFileTransfer(CParallelPort* pPort);

    // The length field is 32 bits wide.
    static constexpr DWORD kMaxFileLength = 0xFFFFFFFF;
    // Error codes of the exceptions for a file that cannot be sent whole.
    static constexpr DWORD kErrorFileTooLarge = EFBIG;
    static constexpr DWORD kErrorFileShrank = ENODATA;

    // Announces the file's length when it is opened and sends exactly that
    // many bytes; answers their number. A file longer than the length field
    // can carry is refused (kErrorFileTooLarge) before anything goes on the
    // wire; one that ends early, having shrunk on the way, throws
    // kErrorFileShrank.
    DWORD SendFile(const std::string& strFileName);
    // The contents always go to strFileName; the name the sender gives is
    // read off the wire and ignored. They arrive in a temporary file beside
    // it, which replaces it (keeping its permissions; through a symbolic
    // link, the file the link points to) only once the whole file is there.
    // On any failure strFileName is left as it was and the temporary file
    // is removed. A target that is no regular file, such as a device, is
    // written directly. Answers the number of bytes received.
    DWORD ReceiveFile(const std::string& strFileName);

protected:
    CParallelPort* m_pPort;
};
