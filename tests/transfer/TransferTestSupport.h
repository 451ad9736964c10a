// Shared by the cable transfer tests: a simulated machine that keeps each
// thread's trace lines apart; LPT1 (an ECP adapter at 0x378) and LPT2 (a
// standard one at 0x278) joined by a cross-over cable, with one open port
// object per end and a way to run the two ends at once on two threads; a
// lone LPT1 with nothing on its cable; and a scratch directory.
#pragma once

#include "CableFileTransfer.h"
#include "CrossoverCable.h"
#include "ParallelPort.h"
#include "SimulatedMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Bytes = std::vector<BYTE>;

// A simulated machine that keeps each thread's trace lines apart, and lets
// two ends that poll it from two threads take turns: its one mutex gives no
// turns of its own, so a thread that releases it and at once takes it again
// can keep the other end waiting for milliseconds on every handshake.
class ThreadTraceMachine : public platform::SimulatedMachine {
public:
    BYTE PortIn(WORD nAddress) override
    {
        const BYTE byValue = SimulatedMachine::PortIn(nAddress);
        std::this_thread::yield();
        return byValue;
    }

    void Trace(std::string_view line) override
    {
        {
            std::lock_guard lock(m_threadMutex);
            m_linesByThread[std::this_thread::get_id()].emplace_back(line);
        }
        SimulatedMachine::Trace(line);
    }

    // Ids of threads that have ended may come back for new threads.
    void ForgetThreads()
    {
        std::lock_guard lock(m_threadMutex);
        m_linesByThread.clear();
    }

    std::vector<std::string> TraceLinesOf(std::thread::id id) const
    {
        std::lock_guard lock(m_threadMutex);
        auto it = m_linesByThread.find(id);
        return it == m_linesByThread.end() ? std::vector<std::string>() : it->second;
    }

private:
    mutable std::mutex m_threadMutex;
    std::map<std::thread::id, std::vector<std::string>> m_linesByThread;
};

// What the code of one end did on its thread.
struct EndOutcome {
    // The code of the CParallelException it threw, if it threw one.
    std::optional<DWORD> error;
    std::vector<std::string> trace;
};

inline std::string ThrowLine(DWORD dwError)
{
    return "Warning: throwing CParallelException for error " + std::to_string(dwError) + "\n";
}

inline std::vector<BYTE> DataWrites(const std::vector<platform::PortAccess>& accesses, WORD nBase)
{
    std::vector<BYTE> writes;
    for (const platform::PortAccess& access : accesses) {
        if (access.bWrite && access.nAddress == nBase)
            writes.push_back(access.byValue);
    }
    return writes;
}

inline int StatusReads(const std::vector<platform::PortAccess>& accesses, WORD nBase)
{
    int nReads = 0;
    for (const platform::PortAccess& access : accesses) {
        if (!access.bWrite && access.nAddress == nBase + 1)
            ++nReads;
    }
    return nReads;
}

inline Bytes RandomBytes(size_t nCount, unsigned nSeed)
{
    std::mt19937 generator(nSeed);
    Bytes bytes(nCount);
    for (BYTE& by : bytes)
        by = static_cast<BYTE>(generator());
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A fresh directory under the system's temporary directory, removed with the
// object.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / "quorix-transfer-XXXXXX").string();
        if (::mkdtemp(strTemplate.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch directory");
        m_path = strTemplate;
    }
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& strName) const { return m_path / strName; }

private:
    std::filesystem::path m_path;
};

class LinkedPortsTest : public testing::Test {
protected:
    static constexpr WORD kBase1 = 0x378;
    static constexpr WORD kBase2 = 0x278;

    using EndBody = std::function<void()>;
    using TransferBody = std::function<void(CCableFileTransfer&)>;

    LinkedPortsTest()
    {
        platform::InstallMachine(&m_machine);
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        m_machine.SetLptDevice(2, platform::SimulatedMachine::LptDevice::Available);
        m_machine.AddPort(kBase1, platform::SimulatedPortKind::Ecp).Attach(&m_cable.End(0));
        m_machine.AddPort(kBase2, platform::SimulatedPortKind::Spp).Attach(&m_cable.End(1));
        m_pPort1 = std::make_unique<CParallelPort>();
        m_pPort2 = std::make_unique<CParallelPort>();
        m_pPort1->Open(1);
        m_pPort2->Open(2);
        m_machine.ClearTrace();
    }

    ~LinkedPortsTest() override
    {
        m_pPort1.reset();
        m_pPort2.reset();
        platform::InstallMachine(nullptr);
    }

    // Runs the two ends at once, each on a thread of its own.
    std::pair<EndOutcome, EndOutcome> RunEnds(const EndBody& end1, const EndBody& end2)
    {
        m_machine.ForgetThreads();
        EndOutcome outcomes[2];
        std::thread::id ids[2];
        auto run = [&](int nEnd, const EndBody& body) {
            ids[nEnd] = std::this_thread::get_id();
            try {
                body();
            } catch (const CParallelException& e) {
                outcomes[nEnd].error = e.m_dwError;
            }
        };
        std::thread thread1(run, 0, std::cref(end1));
        std::thread thread2(run, 1, std::cref(end2));
        thread1.join();
        thread2.join();
        for (int nEnd = 0; nEnd < 2; ++nEnd)
            outcomes[nEnd].trace = m_machine.TraceLinesOf(ids[nEnd]);
        return {outcomes[0], outcomes[1]};
    }

    // Each end makes its transfer object (the set-up handshake); once both
    // have, each runs its part, as two PCs that keep to the calling order.
    std::pair<EndOutcome, EndOutcome> Transfer(const TransferBody& end1, const TransferBody& end2)
    {
        std::latch connected(2);
        auto connectThen = [&connected](CParallelPort& port, const TransferBody& body) {
            return [&connected, &port, &body] {
                bool bConnected = false;
                try {
                    CCableFileTransfer transfer(&port);
                    bConnected = true;
                    connected.arrive_and_wait();
                    body(transfer);
                } catch (...) {
                    if (!bConnected)
                        connected.count_down();
                    throw;
                }
            };
        };
        return RunEnds(connectThen(*m_pPort1, end1), connectThen(*m_pPort2, end2));
    }

    ThreadTraceMachine m_machine;
    simulator::CrossoverCable m_cable;
    std::unique_ptr<CParallelPort> m_pPort1;
    std::unique_ptr<CParallelPort> m_pPort2;
};

// LPT1 at 0x378 with nothing on its cable: every status input floats high.
// The clock advances 1 ms at every reading, so the waits end in virtual time.
class LonePortTest : public testing::Test {
protected:
    static constexpr WORD kBase = 0x378;

    explicit LonePortTest(platform::SimulatedPortKind kind = platform::SimulatedPortKind::Spp)
    {
        platform::InstallMachine(&m_machine);
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        m_machine.AddPort(kBase, kind);
        m_machine.SetTickStep(1);
        m_pPort = std::make_unique<CParallelPort>();
        m_pPort->Open(1);
        m_machine.ClearTrace();
    }

    ~LonePortTest() override
    {
        m_pPort.reset();
        platform::InstallMachine(nullptr);
    }

    platform::SimulatedPort& Adapter() { return *m_machine.PortAt(kBase); }

    platform::SimulatedMachine m_machine;
    std::unique_ptr<CParallelPort> m_pPort;
};
