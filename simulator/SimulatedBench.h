// The simulated programmer that `quorix --simulate` runs on: a virtual PC
// on the real clock with LPT1 at 0x378 (an ECP adapter) and LPT2 at 0x278
// (a standard one), and the target device on LPT1's cable. The device keeps
// its memory across runs in a small state file, saved after every change of
// its non-volatile memory, so a run that is killed keeps every write that
// finished. Needs no Qt, so command-line tools can share the same device.
//
// The file is written by a thread of its own: a write costs about as much
// as the programmer's whole overhead, and at 2048 of them per program the
// device would slow the very timing it stands in for. Each change hands the
// thread a copy of the memory; it writes the newest one, skipping any it
// was too slow for, long before the 4 ms write wait after it is over.
#pragma once

#include "Cables.h"
#include "SimulatedCable.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"
#include "TargetDevicePins.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class SimulatedBench {
public:
    // Loads the device from strStateFile (an erased device when there is
    // none) and from then on saves it there, making its directory if need be.
    explicit SimulatedBench(std::string strStateFile);
    // Writes what is still pending.
    ~SimulatedBench();
    SimulatedBench(const SimulatedBench&) = delete;
    SimulatedBench& operator=(const SimulatedBench&) = delete;

    platform::SimulatedMachine& Machine() { return m_machine; }
    simulator::TargetDevice& Device() { return m_device; }
    // Puts this cable between LPT1 and the device in place of the one there;
    // the device sits on Quorix's own cable until then.
    void SetCable(const CableInfo& cable);

    // Where the device's memory lives between runs by default:
    // quorix/simulated-device.bin in $XDG_DATA_HOME, or in ~/.local/share
    // when that is unset or not an absolute path.
    static std::string DefaultStateFile();

    // Returns once every change made so far is in the state file.
    void Flush();

private:
    void OnMemoryChanged();
    void WriteLoop();
    void Write(const std::string& strContents);

    std::string m_strStateFile;
    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
    simulator::TargetDevicePins m_devicePins{m_device};
    std::unique_ptr<simulator::SimulatedCable> m_pCable;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_pending;
    bool m_bWriting = false;
    bool m_bStopping = false;
    std::thread m_writer;
};
