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

#include <string>

class CCableFileTransfer {
public:
    // Raises this end's handshake line and waits for the other end's;
    // throws ERROR_TIMEOUT when it stays low. The port is borrowed: it must
    // stay open for the object's whole life.
    explicit CCableFileTransfer(CParallelPort* pPort);

    void SendFile(const std::string& strFileName);
    // The contents always go to strFileName; the name the sender gives is
    // read off the wire and ignored.
    void ReceiveFile(const std::string& strFileName);

protected:
    CParallelPort* m_pPort;
};
