// The machine a run of quorix-cli works on, installed for the whole run:
// this PC, or (--simulate) the simulated PC of `quorix --simulate` with a
// chip of the chosen part in each socket, kept in its state files between
// runs. Both faces of the tool (its own commands and the reference command
// line) start one the same way.
#pragma once

#include "Cables.h"
#include "HostMachine.h"
#include "Parts.h"
#include "SimulatedBench.h"

#include <cstdint>
#include <memory>
#include <string>

// What the simulated PC has besides its chips.
struct CSimulation {
    const PartInfo* pPart = nullptr;
    // The cable between the ports and the chips; null: Quorix's own (and
    // "ponyser" on /dev/ttyS0).
    const CableInfo* pCable = nullptr;
    // A crystal or external clock on every simulated board, in Hz; 0: none.
    std::uint32_t nBoardClockHz = 0;
    // After how many instructions the chips' MISO is lost (-1: never), and
    // whether it is then held low.
    int nMisoLostAfter = -1;
    bool bMisoLow = false;
    // The flash byte a chip erase leaves as it was; -1: none.
    int nEraseLeaves = -1;
    // false: the PC has no parallel port, as most PCs now.
    bool bParallelPorts = true;
};

class CCliMachine {
public:
    CCliMachine() = default;
    // Uninstalls the machine.
    ~CCliMachine();
    CCliMachine(const CCliMachine&) = delete;
    CCliMachine& operator=(const CCliMachine&) = delete;

    void InstallHost();
    // False with strError when a chip's state file is damaged or unreadable.
    bool InstallSimulated(const CSimulation& simulation, std::string& strError);
    // Uninstalls the machine and returns why a simulated chip could not
    // keep a change; empty when it could (or on this PC).
    std::string Finish();

private:
    std::unique_ptr<platform::HostMachine> m_pHost;
    std::unique_ptr<SimulatedBench> m_pBench;
};
