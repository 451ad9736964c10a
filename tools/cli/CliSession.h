// One run of quorix-cli: loads the command's file, opens the port, checks
// the chip's signature where the command changes the chip, runs the
// command on the device core and prints one line for its result or error.
// The machine (this PC or the simulated one) is installed by the caller.
#pragma once

#include "Cables.h"
#include "CliOptions.h"
#include "Types.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

class CTerminalProgress;

// Exit statuses.
enum CliExit : int {
    kExitDone = 0,
    kExitCheckFailed = 1,
    kExitUsage = 2,
    kExitPort = 3,
    kExitDevice = 4,
};

// What the session runs with: the options over the stored settings.
struct CCliSettings {
    int nPort = 0;
    UINT nDelayBit = 1;
    UINT nDelayByte = 1;
};

// The cable the session drives, and the user's own cables for the list.
struct CCliCables {
    CableInfo cable = DefaultCable();
    std::vector<CableInfo> custom;
};

class CCliSession {
public:
    CCliSession(const CCliOptions& options, const CCliSettings& settings, std::FILE* pOut, std::FILE* pErr,
                CCliCables cables = {});

    int Run();

private:
    class CContext;

    // Print the run's one line, after the progress line is cleared away;
    // each returns the exit status that goes with it.
    void EndProgress();
    int Error(int nExit, const std::string& strText);
    int Result(const std::string& strText);
    int Failed(CContext& context, const char* pszWhat);

    int RunOnDevice(CContext& context);
    int ReadSignature(CContext& context, std::array<BYTE, 3>& signature);
    // Before a change to the chip: another part's signature stops it.
    int CheckSignature(CContext& context);
    static UINT ImageBytes(const CContext& context);

    // The commands.
    int ListCables();
    int Info(CContext& context);
    int Erase(CContext& context);
    int Blank(CContext& context);
    int Program(CContext& context);
    int Verify(CContext& context);
    int Auto(CContext& context);
    int Lock(CContext& context);
    int ReadMemory(CContext& context);
    int WriteEeprom(CContext& context);

    const CCliOptions& m_options;
    CCliSettings m_settings;
    CCliCables m_cables;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    // The running command's progress line, while there is one.
    CTerminalProgress* m_pProgress = nullptr;
};
