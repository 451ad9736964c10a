// quorix-cli: the operations of the Quorix window from a terminal, on this
// PC's parallel port or, with --simulate, on the simulated PC and chip that
// `quorix --simulate` uses.
#include "CliMachine.h"
#include "CliOptions.h"
#include "CliPorts.h"
#include "CliSession.h"
#include "DelayFactors.h"
#include "Object.h"
#include "PrivateProfile.h"
#include "ProgrammerChoice.h"
#include "ReferenceIds.h"
#include "ReferenceOptions.h"
#include "ReferenceRun.h"
#include "SimulatedBench.h"
#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The cable the options or the settings name, and the user's own cables;
// what is wrong with them otherwise.
std::string ResolveCable(const CPrivateProfile& profile, const CCliOptions& options, CCliCables& cables)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [strName, strPins] : profile.Entries(QStringLiteral("Cables")))
        entries.emplace_back(strName.toStdString(), strPins.toStdString());
    if (std::string strError = ReadCustomCables(entries, cables.custom); !strError.empty())
        return profile.Path().toStdString() + ": " + strError;
    if (!options.m_strCablePins.empty()) {
        cables.cable.strName = options.m_strCablePins;
        const std::string strError = ParseCablePins(options.m_strCablePins, cables.cable);
        return strError.empty() ? strError : "--cable-pins: " + strError;
    }
    if (!options.m_strCable.empty())
        return ChooseCable(options.m_strCable, cables.custom, cables.cable);
    const std::string strStored =
        profile.GetString(QStringLiteral("Quorix"), QStringLiteral("CABLE"), QString()).toStdString();
    if (std::string strError = ChooseCable(strStored, cables.custom, cables.cable); !strError.empty())
        return profile.Path().toStdString() + ": CABLE: " + strError;
    return {};
}

// The stored text of a key, as the file has it; nothing when absent.
std::optional<std::string> StoredText(const CPrivateProfile& profile, const char* pszKey)
{
    // No line of the file holds a line break.
    const QString strAbsent = QStringLiteral("\n");
    const QString strText = profile.GetString(QStringLiteral("Quorix"), QString::fromLatin1(pszKey), strAbsent);
    return strText == strAbsent ? std::nullopt : std::optional<std::string>(strText.toStdString());
}

// Whether the stored text is a whole number within [nLow, nHigh]; if not,
// a warning, once, that quotes it as written and says what is used.
bool CheckSetting(const CPrivateProfile& profile, const char* pszKey, int nLow, int nHigh, const std::string& strUsed)
{
    const std::string strStored = StoredText(profile, pszKey).value_or(std::string());
    const bool bNumber = !strStored.empty() && strStored.find_first_not_of("0123456789") == std::string::npos;
    const int nStored = profile.GetInt(QStringLiteral("Quorix"), QString::fromLatin1(pszKey), 0);
    if (bNumber && nStored >= nLow && nStored <= nHigh)
        return true;
    std::fprintf(stderr, "quorix-cli: warning: %s: %s=%s is %s %d-%d; %s\n", profile.Path().toLocal8Bit().constData(),
                 pszKey, strStored.c_str(), bNumber ? "outside" : "not a whole number in", nLow, nHigh,
                 strUsed.c_str());
    return false;
}

UINT StoredDelay(const CPrivateProfile& profile, const char* pszKey)
{
    if (!StoredText(profile, pszKey))
        return StoredDelayFactor(0);
    // As the window takes it: the leading digits, bounded.
    const UINT nUsed = StoredDelayFactor(profile.GetInt(QStringLiteral("Quorix"), QString::fromLatin1(pszKey), 0));
    CheckSetting(profile, pszKey, 1, 10,
                 "using " + std::to_string(nUsed) +
                     (nUsed == kMaxDelayFactor ? ", the largest factor Quorix takes" : ""));
    return nUsed;
}

// Whether a read into strPath would replace one of the simulated chips'
// own state files (LPT1's is strStateFile) with a HEX file.
bool IsSimulatedStateFile(const std::string& strPath, const std::string& strStateFile)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(strPath, error);
    for (int nPort = 1; nPort <= 3 && !error; ++nPort) {
        const std::filesystem::path state =
            std::filesystem::weakly_canonical(SimulatedBench::StateFileOf(strStateFile, nPort), error);
        if (!error && state == target)
            return true;
    }
    return false;
}

// A cable on the wrong kind of port is a usage error, before anything is
// opened; no parallel port at all is the session's to tell.
std::string CablePortsProblem(const CCliOptions& options, const CableInfo& cable, const std::string& strPort)
{
    if (options.m_programmer != ProgrammerKind::Cable)
        return {};
    const bool bSerial = cable.connector == CableConnector::Serial;
    for (const std::string& strEach : options.m_ports.empty() ? std::vector{strPort} : options.m_ports) {
        if (bSerial || !strEach.empty()) {
            if (std::string strProblem = CablePortProblem(cable, strEach); !strProblem.empty())
                return strProblem;
        }
    }
    return {};
}

// The window's stored settings, where no option overrides them.
CCliSettings ResolveSettings(const CCliOptions& options, CCliCables& cables, std::string& strError)
{
    const CPrivateProfile profile(DefaultProfilePath());
    const bool bStoredUsed = options.m_strPort.empty() || options.m_nDelayBit == 0 || options.m_nDelayByte == 0;
    if (const QString strWhy = profile.Unreadable(); bStoredUsed && !strWhy.isEmpty())
        std::fprintf(stderr, "quorix-cli: warning: %s: %s, so its settings are not read\n",
                     profile.Path().toLocal8Bit().constData(), strWhy.toLocal8Bit().constData());
    CCliSettings settings;
    strError = ResolveCable(profile, options, cables);
    settings.strPort = options.m_strPort;
    // A USB programmer is found on the bus; the stored LPT port is none's.
    if (settings.strPort.empty() && IsUsbKind(options.m_programmer))
        settings.strPort = "usb";
    // The simulated PC's STK500 v2 programmer hangs on a port of its own.
    if (settings.strPort.empty() && options.m_bSimulate && options.m_programmer == ProgrammerKind::Stk500v2)
        settings.strPort = SimulatedBench::kStk500v2Port;
    if (settings.strPort.empty() && StoredText(profile, "LPT PORT") &&
        CheckSetting(profile, "LPT PORT", 1, 3, "no port is taken from it"))
        settings.strPort = std::to_string(profile.GetInt(QStringLiteral("Quorix"), QStringLiteral("LPT PORT"), 0));
    // The simulated PC has its device on LPT1, and a serial cable on
    // /dev/ttyS0, so a first try needs no choice made in the window.
    const bool bSerialCable =
        options.m_programmer == ProgrammerKind::Cable && cables.cable.connector == CableConnector::Serial;
    if (bSerialCable && options.m_strPort.empty())
        settings.strPort = options.m_bSimulate ? SimulatedBench::kSerialCablePort : "";
    if (options.m_bSimulate && !options.m_bSimulateNoLpt && settings.strPort.empty())
        settings.strPort = "1";
    if (strError.empty())
        strError = CablePortsProblem(options, cables.cable, settings.strPort);
    settings.nDelayBit = options.m_nDelayBit != 0 ? options.m_nDelayBit : StoredDelay(profile, "DELAY BIT");
    settings.nDelayByte = options.m_nDelayByte != 0 ? options.m_nDelayByte : StoredDelay(profile, "DELAY BYTE");
    return settings;
}

// The simulated PC with the part the options name in its socket, on the
// cable they name; the exit status of the error printed otherwise.
int InstallBench(const CCliOptions& options, const CableInfo& simulatedCable, CCliMachine& machine)
{
    const PartInfo& part = options.m_pSimulatedPart != nullptr ? *options.m_pSimulatedPart : DesignPart();
    const std::string strStateFile = SimulatedBench::DefaultStateFile(part);
    if ((options.m_strCommand == "read" || options.m_strCommand == "eeprom-read") &&
        IsSimulatedStateFile(options.m_strArgument, strStateFile)) {
        std::fprintf(stderr, "quorix-cli: %s: it is the simulated chip's own state file; choose another name\n",
                     options.m_strArgument.c_str());
        return kExitUsage;
    }
    CSimulation simulation;
    simulation.pPart = &part;
    simulation.pCable = options.m_strSimulateCable.empty() ? nullptr : &simulatedCable;
    simulation.nMisoLostAfter = options.m_nSimulatedMisoLostAfter;
    simulation.bMisoLow = options.m_bSimulatedMisoLow;
    simulation.nEraseLeaves = options.m_nSimulatedEraseLeaves;
    simulation.bParallelPorts = !options.m_bSimulateNoLpt;
    std::string strError;
    if (!machine.InstallSimulated(simulation, strError)) {
        std::fprintf(stderr, "quorix-cli: %s\n", strError.c_str());
        return kExitDevice;
    }
    return kExitDone;
}

// The user's own cable rows from the window's settings, which -c finds by
// name; a damaged row is told and left out.
std::vector<CableInfo> CustomCables(std::FILE* pErr)
{
    const CPrivateProfile profile(DefaultProfilePath());
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [strName, strPins] : profile.Entries(QStringLiteral("Cables")))
        entries.emplace_back(strName.toStdString(), strPins.toStdString());
    std::vector<CableInfo> custom;
    if (const std::string strError = ReadCustomCables(entries, custom); !strError.empty())
        std::fprintf(pErr, "quorix-cli: warning: %s: %s\n", profile.Path().toLocal8Bit().constData(), strError.c_str());
    return custom;
}

// The reference command line that build tools pass: exit status 0 when
// everything it asked was done, 1 otherwise.
int RunReference(int argc, char** argv)
{
    CReferenceOptions options;
    std::string strError;
    switch (options.Parse(argc, argv, strError)) {
    case CReferenceOptions::Outcome::Usage:
        std::fputs(ReferenceUsage(), stdout);
        return 0;
    case CReferenceOptions::Outcome::Error:
        std::fprintf(stderr, "quorix-cli: %s\nTry 'quorix-cli -?' for the options.\n", strError.c_str());
        return 1;
    case CReferenceOptions::Outcome::Run:
        break;
    }
    std::FILE* pErr = stderr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pLog(nullptr, &std::fclose);
    if (!options.m_strLogFile.empty()) {
        pLog.reset(std::fopen(options.m_strLogFile.c_str(), "w"));
        if (!pLog) {
            std::fprintf(stderr, "quorix-cli: -l %s: %s\n", options.m_strLogFile.c_str(), std::strerror(errno));
            return 1;
        }
        pErr = pLog.get();
    }
    const std::vector<CableInfo> custom = CustomCables(pErr);
    CatchStopSignals();
    std::signal(SIGXFSZ, SIG_IGN);
    CCliMachine machine;
    if (options.m_bSimulate) {
        // The simulated chips hang on the cable -c names.
        CReferenceProgrammer programmer;
        std::string strIgnored;
        const bool bCable = FindReferenceProgrammer(options.m_strProgrammer, custom, programmer, strIgnored) &&
                            programmer.kind == ProgrammerKind::Cable;
        CSimulation simulation;
        simulation.pPart = options.m_pSimulatedPart;
        simulation.pCable = bCable ? &programmer.cable : nullptr;
        simulation.nBoardClockHz = options.m_nSimulatedBoardClockHz;
        if (!machine.InstallSimulated(simulation, strError)) {
            std::fprintf(pErr, "quorix-cli: %s\n", strError.c_str());
            return 1;
        }
    } else {
        machine.InstallHost();
    }
    int nExit = RunReferenceLine(options, custom, stdout, pErr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(pErr, "quorix-cli: cannot write to standard output: %s\n", std::strerror(errno));
        nExit = 1;
    }
    if (const std::string strSaveError = machine.Finish(); !strSaveError.empty()) {
        std::fprintf(pErr, "quorix-cli: simulated chip: %s\n", strSaveError.c_str());
        nExit = 1;
    }
    return nExit;
}

// quorix-cli's own command line.
int RunNative(int argc, char** argv)
{
    CCliOptions options;
    std::string strError;
    switch (options.Parse(argc, argv, strError)) {
    case CCliOptions::Outcome::Help:
        std::fputs(CliUsage(), stdout);
        return kExitDone;
    case CCliOptions::Outcome::Version:
        std::puts("quorix-cli 4.0");
        return kExitDone;
    case CCliOptions::Outcome::Error:
        std::fprintf(stderr, "quorix-cli: %s\nTry 'quorix-cli --help' for more information.\n", strError.c_str());
        return kExitUsage;
    case CCliOptions::Outcome::Run:
        break;
    }

    CCliCables cables;
    const CCliSettings settings = ResolveSettings(options, cables, strError);
    CableInfo simulatedCable = DefaultCable();
    if (strError.empty() && !options.m_strSimulateCable.empty())
        strError = ChooseCable(options.m_strSimulateCable, cables.custom, simulatedCable);
    if (!strError.empty()) {
        std::fprintf(stderr, "quorix-cli: %s\n", strError.c_str());
        return kExitUsage;
    }

    CatchStopSignals();
    // Past a file-size limit a write fails with EFBIG and is reported as
    // the write error it is, instead of the signal ending the run unsaid.
    std::signal(SIGXFSZ, SIG_IGN);
    CCliMachine machine;
    if (options.m_bSimulate) {
        if (const int nExit = InstallBench(options, simulatedCable, machine); nExit != kExitDone)
            return nExit;
    } else {
        machine.InstallHost();
    }
    int nExit = kExitDone;
    if (options.m_ports.size() > 1) {
        nExit = RunOnPorts(options, settings, cables, stdout, stderr);
    } else {
        CCliSession session(options, settings, stdout, stderr, std::move(cables));
        nExit = session.Run();
    }
    // A result that never reached the user is no result.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "quorix-cli: cannot write to standard output: %s\n", std::strerror(errno));
        nExit = kExitUsage;
    }
    // A change the chip could not keep is a failed command.
    if (const std::string strError = machine.Finish(); !strError.empty()) {
        std::fprintf(stderr, "quorix-cli: simulated chip: %s\n", strError.c_str());
        if (nExit == kExitDone)
            nExit = kExitDevice;
    }
    return nExit;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool bReference = IsReferenceCommandLine(argc, argv);
    // Whatever a layer below throws that no command caught is still told,
    // and fails the run: with the exit status of a port or programmer
    // error, or the reference command line's 1.
    try {
        return bReference ? RunReference(argc, argv) : RunNative(argc, argv);
    } catch (const CException& error) {
        char szText[512] = {};
        if (!error.GetErrorMessage(szText, sizeof szText))
            std::snprintf(szText, sizeof szText, "an error of the port layer");
        std::fprintf(stderr, "quorix-cli: %s\n", szText);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorix-cli: %s\n", error.what());
    }
    return bReference ? 1 : kExitPort;
}
