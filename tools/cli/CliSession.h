// One run of quorix-cli: loads the command's file, opens the port, starts
// one session with the chip (its signature picks the part), runs the
// command on the device core and prints one line for its result or error.
// The machine (this PC or the simulated one) is installed by the caller.
#pragma once

#include "Cables.h"
#include "CliOptions.h"
#include "Types.h"

#include <array>
#include <cstdio>
#include <map>
#include <memory>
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
    // Stopped by a signal: this plus its number, as a shell reports it.
    kExitSignalBase = 128,
};

// What the session runs with: the options over the stored settings.
struct CCliSettings {
    // Empty: none chosen.
    std::string strPort;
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
    ~CCliSession();
    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    // Prepare, then Execute.
    int Run();
    // Loads the command's file and opens the port: what must not run on
    // several threads at once. kExitDone, or the exit status of the error
    // already printed.
    int Prepare();
    // The command on the chip; after a successful Prepare only. Sessions on
    // different ports may execute on threads of their own.
    int Execute();

private:
    class CContext;

    // Print the run's one line, after the progress line is cleared away;
    // each returns the exit status that goes with it.
    void EndProgress();
    int Error(int nExit, const std::string& strText);
    int Result(const std::string& strText);
    int Failed(CContext& context, const char* pszWhat);
    // The chip stopped answering during the command; strLeft: what that
    // left behind.
    int StoppedAnswering(const std::string& strLeft);
    // A fuse byte that did not take or did not finish; strOthers: what
    // became of the other bytes given.
    int FuseFailed(CContext& context, FuseByte byte, BYTE byValue, const std::string& strOthers);

    int RunOnDevice(CContext& context);
    // Power-up, Programming Enable and the part; a signature that is not
    // the --part given stops a change to the chip unless forced.
    int StartSession(CContext& context);
    static UINT NamedBytes(const CContext& context);
    // Whether the chip's reads would return its protection, not its memory.
    static bool ReadProtected(CContext& context);
    int ListParts();

    // The commands.
    int ListCables();
    int ListProgrammers();
    int Info(CContext& context);
    int Erase(CContext& context);
    int Blank(CContext& context);
    int Program(CContext& context);
    int Verify(CContext& context);
    int Auto(CContext& context);
    int Lock(CContext& context);
    int ReadMemory(CContext& context);
    int WriteEeprom(CContext& context);
    int Fuses(CContext& context);
    int WriteFuses(CContext& context);
    // The guards --force goes past, each a warning naming the bit.
    void WarnOfForcedFuses(const PartInfo& part, const std::map<FuseByte, BYTE>& values);
    // What these fuses would set that the programmer in use could not
    // follow; empty: nothing.
    std::string ClockBeyondProgrammer(CContext& context, const std::map<FuseByte, BYTE>& values);

    const CCliOptions& m_options;
    CCliSettings m_settings;
    CCliCables m_cables;
    std::FILE* m_pOut;
    std::FILE* m_pErr;
    std::unique_ptr<CContext> m_pContext;
    // The running command's progress line, while there is one.
    CTerminalProgress* m_pProgress = nullptr;
    // What a stop signal now would leave the chip as, where the command
    // knows better than "may be partly programmed"; empty otherwise.
    std::string m_strStopNote;
};
