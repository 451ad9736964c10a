#include "CliPorts.h"

#include "CliText.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each line of strText with the port in front; for errors, only the lines
// the program wrote as such, with the lines that go on from them (what to
// do about a port, the findings of a check), not the phases on the way: a
// phase is a line of its own ending in "...".
void PrintPrefixed(std::FILE* pStream, const std::string& strWhere, const std::string& strText, bool bErrorsOnly)
{
    std::istringstream lines(strText);
    bool bInMessage = false;
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.starts_with("quorix-cli: "))
            bInMessage = true;
        else if (!strLine.starts_with(" ") && strLine.ends_with("..."))
            bInMessage = false;
        if (bErrorsOnly && !bInMessage)
            continue;
        std::fprintf(pStream, "%s: %s\n", strWhere.c_str(), strLine.c_str());
    }
}

// What a port's lines start with: "LPT1" for a parallel port, else the port
// as given.
std::string PortName(ProgrammerKind kind, const std::string& strPort)
{
    return kind == ProgrammerKind::Cable && !strPort.starts_with('/') ? "LPT" + strPort : strPort;
}

// Two ports that name one programmer (usb and usb:001:007 for the one
// stick, a tty's symlink and the tty): two threads would drive it at once.
std::string NamedTwice(const CCliOptions& options, const CCliCables& cables)
{
    std::map<std::string, std::string> firstNamedBy;
    for (const std::string& strPort : options.m_ports) {
        const std::string strDevice = DeviceOf(options.m_programmer, cables.cable, strPort);
        const auto [it, bFirst] = firstNamedBy.emplace(strDevice, strPort);
        if (!bFirst) {
            return Format(
                "--port names one programmer twice: '%s' and '%s' are both %s; give each once. Nothing was "
                "done",
                it->second.c_str(), strPort.c_str(), strDevice.c_str());
        }
    }
    return {};
}

}  // namespace

int RunOnPorts(const CCliOptions& options, const CCliSettings& settings, const CCliCables& cables, std::FILE* pOut,
               std::FILE* pErr)
{
    struct CPortRun {
        std::string strPort;
        char* pszOut = nullptr;
        size_t nOutSize = 0;
        char* pszErr = nullptr;
        size_t nErrSize = 0;
        std::FILE* pOut = nullptr;
        std::FILE* pErr = nullptr;
        std::unique_ptr<CCliSession> pSession;
        int nExit = kExitDone;
    };
    if (const std::string strTwice = NamedTwice(options, cables); !strTwice.empty()) {
        std::fprintf(pErr, "quorix-cli: %s\n", strTwice.c_str());
        return kExitUsage;
    }
    std::vector<CPortRun> runs(options.m_ports.size());
    for (size_t n = 0; n < runs.size(); ++n) {
        CPortRun& run = runs[n];
        run.strPort = options.m_ports[n];
        run.pOut = open_memstream(&run.pszOut, &run.nOutSize);
        run.pErr = open_memstream(&run.pszErr, &run.nErrSize);
        CCliSettings portSettings = settings;
        portSettings.strPort = run.strPort;
        run.pSession = std::make_unique<CCliSession>(options, portSettings, run.pOut, run.pErr, cables);
        run.nExit = run.pSession->Prepare();
    }
    std::vector<std::thread> threads;
    for (CPortRun& run : runs) {
        if (run.nExit == kExitDone)
            threads.emplace_back([&run] {
                // An exception must not leave its thread: it would end the
                // whole run with the other ports' chips half done.
                try {
                    run.nExit = run.pSession->Execute();
                } catch (const std::exception& error) {
                    std::fprintf(run.pErr, "quorix-cli: %s\n", error.what());
                    run.nExit = kExitPort;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    int nWorst = kExitDone;
    for (CPortRun& run : runs) {
        std::fclose(run.pOut);
        std::fclose(run.pErr);
        const std::string strWhere = PortName(options.m_programmer, run.strPort);
        PrintPrefixed(pOut, strWhere, std::string(run.pszOut, run.nOutSize), false);
        PrintPrefixed(pErr, strWhere, std::string(run.pszErr, run.nErrSize), true);
        std::free(run.pszOut);
        std::free(run.pszErr);
        nWorst = std::max(nWorst, run.nExit);
    }
    return nWorst;
}
