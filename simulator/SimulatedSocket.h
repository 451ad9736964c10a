// One simulated chip in the socket at the end of a simulated port's cable,
// kept between runs in a small state file, saved after every change of its
// non-volatile memory, so a run that is killed keeps every write that
// finished.
//
// It is one chip for every program that runs with it: from the first clock
// the chip gets in programming mode until it leaves programming mode, the
// socket holds an exclusive lock on the state file's directory, reloads
// the chip from the file as it takes the lock and has saved every change
// before it lets go. A second program's operation waits for the first one's
// to end and then starts from what the first one wrote; a program that dies
// holding the lock loses it with its file descriptors.
//
// Within an operation the file is written by a thread of its own: a write
// costs about as much as the programmer's whole overhead, and at 2048 of
// them per program the chip would slow the very timing it stands in for.
// Each change hands the thread a copy of the memory; it writes the newest
// one, skipping any it was too slow for, long before the write wait after
// it is over.
#pragma once

#include "Cables.h"
#include "SimulatedCable.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class SimulatedSocket {
public:
    // A socket on no port's cable: a programmer of its own drives the chip.
    static constexpr WORD kNoPort = 0;

    // Loads the chip from strStateFile (a new chip when there is none),
    // puts it on the port at nBase (kNoPort: on none) and from then on
    // saves it there, making
    // its directory if need be. Throws std::runtime_error, naming the file,
    // when the file is damaged or cannot be read: it is never overwritten.
    SimulatedSocket(platform::SimulatedMachine& machine, WORD nBase, std::string strStateFile,
                    const simulator::ChipFacts& chip);
    // Writes what is still pending.
    ~SimulatedSocket();
    SimulatedSocket(const SimulatedSocket&) = delete;
    SimulatedSocket& operator=(const SimulatedSocket&) = delete;

    simulator::TargetDevice& Device() { return m_device; }
    // Whether the chip came from its state file: false for a new one.
    bool FromStateFile() const { return m_bFromFile; }
    // Puts this cable between the port and the chip in place of the one
    // there; the chip sits on Quorix's own cable until then.
    void SetCable(const CableInfo& cable);

    // Returns once every change made so far is in the state file.
    void Flush();
    // Waits for pending saves, then returns why the chip's state could not
    // be saved since the last call ("could not save its state to FILE:
    // REASON"), or an empty string.
    std::string TakeSaveError();
    // Called, on whatever thread found it, when a save error is recorded
    // while none was waiting to be taken.
    void SetOnSaveError(std::function<void()> onError);

private:
    void OnMemoryChanged();
    void OnProgrammingMode(bool bBegins);
    void LockChip();
    void UnlockChip();
    void WriteLoop();
    void Write(const std::string& strContents);
    void RecordError(const std::string& strReason);

    platform::SimulatedMachine& m_machine;
    WORD m_nBase;
    std::string m_strStateFile;
    simulator::TargetDevice m_device;
    std::unique_ptr<simulator::SimulatedCable> m_pCable;
    int m_nDirectoryFd = -1;
    // The file could not be read back as a chip: it is left alone.
    bool m_bDamaged = false;
    bool m_bFromFile = false;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::string> m_pending;
    bool m_bWriting = false;
    bool m_bStopping = false;
    std::string m_strSaveError;
    std::function<void()> m_onSaveError;
    std::thread m_writer;
};
