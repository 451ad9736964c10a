// quorix-cli: the operations of the Quorix window from a terminal, on this
// PC's parallel port or, with --simulate, on the simulated PC and chip that
// `quorix --simulate` uses.
#include "CliOptions.h"
#include "CliSession.h"
#include "DelayFactors.h"
#include "HostMachine.h"
#include "PrivateProfile.h"
#include "SimulatedBench.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The window's stored settings, where no option overrides them.
CCliSettings ResolveSettings(const CCliOptions& options)
{
    const CPrivateProfile profile(DefaultProfilePath());
    const QString strSection = QStringLiteral("Quorix");
    CCliSettings settings;
    settings.nPort = options.m_nPort != 0 ? options.m_nPort : profile.GetInt(strSection, QStringLiteral("LPT PORT"), 0);
    // The simulated PC has its device on LPT1, so a first try needs no
    // choice made in the window.
    if (options.m_bSimulate && settings.nPort == 0)
        settings.nPort = 1;
    settings.nDelayBit = options.m_nDelayBit != 0
                             ? options.m_nDelayBit
                             : StoredDelayFactor(profile.GetInt(strSection, QStringLiteral("DELAY BIT"), 0));
    settings.nDelayByte = options.m_nDelayByte != 0
                              ? options.m_nDelayByte
                              : StoredDelayFactor(profile.GetInt(strSection, QStringLiteral("DELAY BYTE"), 0));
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
        platform::InstallMachine(&pBench->Machine());
    } else {
        pHost = std::make_unique<platform::HostMachine>();
        platform::InstallMachine(pHost.get());
    }
    CCliSession session(options, ResolveSettings(options), stdout, stderr);
    int nExit = session.Run();
    platform::InstallMachine(nullptr);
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
