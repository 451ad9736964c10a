// Pin-level model of a cross-over parallel cable between two simulated PCs.
//
// Data pins D0 to D4 of each end drive the status pins Error, Select, Paper
// Out, Ack and Busy (status bits 3 to 7) of the other end; nothing else is
// connected. The status register's inversion of Busy belongs to the port,
// not to the cable. An end that no port drives reads low at the other end,
// as the clamped outputs of a switched-off PC do, so a PC waiting for the
// other end's handshake line keeps waiting until someone plugs in.
//
// The line state is a small block of lock-free atomics. It lives either in
// this process (CrossoverCable: both ends here, e.g. LPT1 and LPT2 of one
// machine, or two machines on two threads) or in a small file that two
// processes map (SharedCableEnd: each process holds one end).
#pragma once

#include "CableDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace simulator {

struct CableLines {
    // Each end's word is written only by its own end; a cache line each
    // keeps the two ends from invalidating each other's writes.
    struct alignas(64) End {
        // Levels of D0 to D4 in bits 0 to 4; all low while no port drives
        // the end.
        std::atomic<std::uint32_t> nLines;
        // Process holding the end of a shared cable; 0 while free.
        std::atomic<std::int32_t> nOwner;
    };
    static constexpr std::uint32_t kMagic = 0x31435851;  // "QXC1"

    // Marks a mapped file as a cable; 0 in a file just created.
    std::atomic<std::uint32_t> nMagic;
    End aEnds[2];
};

// One end of the cable, as the port of that end sees it.
class CableEnd : public platform::CableDevice {
public:
    CableEnd(CableLines& lines, int nEnd) : m_lines(lines), m_nEnd(nEnd) {}

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override;
    BYTE StatusPins() override;
    // This end stops driving its lines: the PC behind it is switched off.
    void Release();

private:
    CableLines& m_lines;
    int m_nEnd;
};

// A cable with both ends in this process.
class CrossoverCable {
public:
    CrossoverCable();
    CrossoverCable(const CrossoverCable&) = delete;
    CrossoverCable& operator=(const CrossoverCable&) = delete;

    // nEnd is 0 or 1.
    platform::CableDevice& End(int nEnd) { return m_ends[nEnd]; }

private:
    CableLines m_lines{};
    CableEnd m_ends[2];
};

// This process's end of a cable whose lines live in a file mapped by two
// processes. The end is claimed with a compare-exchange of the process id, so
// a third process is refused while both holders live; the end of a process
// that died without releasing it counts as free.
class SharedCableEnd {
public:
    // Maps strPath, creating it when missing, and claims a free end. Throws
    // std::runtime_error with the reason (starting with the path) when the
    // file cannot be used or both ends are taken.
    explicit SharedCableEnd(const std::string& strPath);
    ~SharedCableEnd();
    SharedCableEnd(const SharedCableEnd&) = delete;
    SharedCableEnd& operator=(const SharedCableEnd&) = delete;

    platform::CableDevice& Device() { return *m_pEnd; }
    int EndNumber() const { return m_nEnd; }

private:
    CableLines* m_pLines = nullptr;
    int m_nEnd = -1;
    std::unique_ptr<CableEnd> m_pEnd;
};

}  // namespace simulator
