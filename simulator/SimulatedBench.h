// The simulated programmer that `quorix --simulate` runs on: a virtual PC
// on the real clock with LPT1 at 0x378 (an ECP adapter) and LPT2 at 0x278
// (a standard one), and the target device on LPT1's cable. The device keeps
// its memory across runs in a small state file, saved after every change of
// its non-volatile memory, so a run that is killed keeps every write that
// finished. Needs no Qt, so command-line tools can share the same device.
#pragma once

#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <string>

class SimulatedBench {
public:
    // Loads the device from strStateFile (an erased device when there is
    // none) and from then on saves it there, making its directory if need be.
    explicit SimulatedBench(std::string strStateFile);
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    platform::SimulatedMachine& Machine() { return m_machine; }
    simulator::TargetDevice& Device() { return m_device; }

    // Where the device's memory lives between runs by default:
    // quorix/simulated-device.bin in $XDG_DATA_HOME, or in ~/.local/share
    // when that is unset or not an absolute path.
    static std::string DefaultStateFile();

private:
    void Save();

    std::string m_strStateFile;
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
};
