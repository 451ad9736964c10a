// The command line of quorix-transfer.
#pragma once

#include <string>

class CTransferOptions {
public:
    enum class Outcome { Run, Help, Version, Error };

    // Fills the options from argv; on Error, strError says what is wrong.
    Outcome Parse(int argc, char* argv[], std::string& strError);

    bool m_bSend = true;
    std::string m_strFile;
    int m_nPort = 1;
    bool m_bSimulate = false;
    // The shared-memory file of the simulated cable.
    std::string m_strCablePath;
    // How long to keep offering the set-up handshake to an absent other end.
    int m_nWaitSeconds = 30;
};

const char* TransferUsage();

// $XDG_RUNTIME_DIR/quorix-cable, or a per-user file in /tmp.
std::string DefaultCablePath();
