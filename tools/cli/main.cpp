// quorix-cli: the operations of the Quorix window from a terminal, on this
// PC's parallel port or, with --simulate, on the simulated PC and chip that
// `quorix --simulate` uses.
#include "CliOptions.h"
#include "CliPorts.h"
#include "CliSession.h"
#include "DelayFactors.h"
#include "HostMachine.h"
#include "PrivateProfile.h"
#include "SimulatedBench.h"
#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

// A stored value outside its documented range, once, with the value used.
void WarnOfSetting(const CPrivateProfile& profile, const char* pszKey, int nStored, const std::string& strUsed)
{
    std::fprintf(stderr, "quorix-cli: warning: %s: %s=%d is outside %s; %s\n", profile.Path().toLocal8Bit().constData(),
                 pszKey, nStored, std::string(pszKey) == "LPT PORT" ? "1-3" : "1-10", strUsed.c_str());
}

UINT StoredDelay(const CPrivateProfile& profile, const char* pszKey)
{
    // Never negative when present: -1 is "absent".
    const int nStored = profile.GetInt(QStringLiteral("Quorix"), QString::fromLatin1(pszKey), -1);
    if (nStored < 0)
        return StoredDelayFactor(0);
    const UINT nUsed = StoredDelayFactor(nStored);
    if (nStored < 1 || nStored > 10)
        WarnOfSetting(profile, pszKey, nStored, "using " + std::to_string(nUsed));
    return nUsed;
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
    // A USBasp is found on the bus; the stored LPT port is no stick's.
    if (settings.strPort.empty() && options.m_programmer == ProgrammerKind::Usbasp)
        settings.strPort = "usb";
    if (settings.strPort.empty()) {
        const int nStored = profile.GetInt(QStringLiteral("Quorix"), QStringLiteral("LPT PORT"), -1);
        if (nStored >= 1 && nStored <= 3)
            settings.strPort = std::to_string(nStored);
        else if (nStored >= 0)
            WarnOfSetting(profile, "LPT PORT", nStored, "no port is taken from it");
    }
    // The simulated PC has its device on LPT1, so a first try needs no
    // choice made in the window.
    if (options.m_bSimulate && settings.strPort.empty())
        settings.strPort = "1";
    settings.nDelayBit = options.m_nDelayBit != 0 ? options.m_nDelayBit : StoredDelay(profile, "DELAY BIT");
    settings.nDelayByte = options.m_nDelayByte != 0 ? options.m_nDelayByte : StoredDelay(profile, "DELAY BYTE");
    return settings;
}

}  // namespace

int main(int argc, char** argv)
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
    std::unique_ptr<platform::HostMachine> pHost;
    std::unique_ptr<SimulatedBench> pBench;
    if (options.m_bSimulate) {
        const PartInfo& part = options.m_pSimulatedPart != nullptr ? *options.m_pSimulatedPart : DesignPart();
        try {
            pBench = std::make_unique<SimulatedBench>(SimulatedBench::DefaultStateFile(part), part);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "quorix-cli: simulated chip: %s\n", error.what());
            return kExitDevice;
        }
        if (!options.m_strSimulateCable.empty())
            pBench->SetCable(simulatedCable);
        platform::InstallMachine(&pBench->Machine());
    } else {
        pHost = std::make_unique<platform::HostMachine>();
        platform::InstallMachine(pHost.get());
    }
    int nExit = kExitDone;
    if (options.m_ports.size() > 1) {
        nExit = RunOnPorts(options, settings, cables, stdout, stderr);
    } else {
        CCliSession session(options, settings, stdout, stderr, std::move(cables));
        nExit = session.Run();
    }
    platform::InstallMachine(nullptr);
    // A result that never reached the user is no result.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "quorix-cli: cannot write to standard output: %s\n", std::strerror(errno));
        nExit = kExitUsage;
    }
    if (pBench) {
        // A change the chip could not keep is a failed command.
        if (const std::string strError = pBench->TakeSaveError(); !strError.empty()) {
            std::fprintf(stderr, "quorix-cli: simulated chip: %s\n", strError.c_str());
            if (nExit == kExitDone)
                nExit = kExitDevice;
        }
    }
    return nExit;
}
