// The simulated programmer that `quorix --simulate` runs on: a virtual PC
// on the real clock with LPT1 at 0x378 (an ECP adapter) and LPT2 at 0x278
// (a standard one), and the target device on LPT1's cable. The device keeps
// its memory across runs in a small state file.
#pragma once

#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <string>

class SimulatedBench {
public:
    explicit SimulatedBench(std::string strStateFile);
    ~SimulatedBench();
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    platform::SimulatedMachine& Machine() { return m_machine; }

    // Where the device's memory lives between runs by default.
    static std::string DefaultStateFile();

private:
    std::string m_strStateFile;
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
};
