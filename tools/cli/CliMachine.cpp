/*
 * Builds the real or simulated machine and installs it through platform::InstallMachine, which is
 * given a bare pointer. The CCliMachine object keeps ownership, so it must outlive the run's use
 * of the machine.
 */
#include "CliMachine.h"

#include <stdexcept>

// The body runs before the members are destroyed, so the installed pointer is cleared while the
// machine still exists.
CCliMachine::~CCliMachine() { platform::InstallMachine(nullptr); }

void CCliMachine::InstallHost()
{
    m_pHost = std::make_unique<platform::HostMachine>();
    platform::InstallMachine(m_pHost.get());
}

bool CCliMachine::InstallSimulated(const CSimulation& simulation, std::string& strError)
{
    const PartInfo& part = simulation.pPart != nullptr ? *simulation.pPart : DesignPart();
    try {
        m_pBench =
            std::make_unique<SimulatedBench>(SimulatedBench::DefaultStateFile(part), part, simulation.bParallelPorts);
    } catch (const std::runtime_error& error) {
        strError = std::string("simulated chip: ") + error.what();
        return false;
    }
    if (simulation.pCable != nullptr)
        m_pBench->SetCable(*simulation.pCable);
    // Zero is a real setting here: MISO lost after 0 instructions, or flash byte 0 kept. Only
    // negative values mean no fault.
    if (simulation.nMisoLostAfter >= 0 || simulation.nEraseLeaves >= 0) {
        simulator::Faults faults;
        if (simulation.nMisoLostAfter >= 0)
            faults.nFramesBeforeMisoLost = simulation.nMisoLostAfter;
        faults.bMisoLostLow = simulation.bMisoLow;
        if (simulation.nEraseLeaves >= 0) {
            faults.bEraseLeavesBytes = true;
            faults.memory = simulator::Memory::Flash;
            faults.nAddress = simulation.nEraseLeaves;
        }
        m_pBench->SetFaults(faults);
    }
    if (simulation.nBoardClockHz != 0) {
        // Whole kHz are passed on: 16000000 Hz becomes 16000, and a remainder below 1000 Hz is
        // dropped.
        for (int nPort = 1; nPort <= SimulatedBench::kPorts; ++nPort)
            m_pBench->Device(nPort).SetBoardClockKHz(simulation.nBoardClockHz / 1000);
        m_pBench->StickDevice().SetBoardClockKHz(simulation.nBoardClockHz / 1000);
    }
    platform::InstallMachine(&m_pBench->Machine());
    return true;
}

std::string CCliMachine::Finish()
{
    platform::InstallMachine(nullptr);
    return m_pBench ? m_pBench->TakeSaveError() : std::string();
}
