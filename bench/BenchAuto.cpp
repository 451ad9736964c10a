// Measures the terminal tool's Auto, one session of erase, program and one
// read of the image's pages (the verify of those written, the blank check of
// those left erased), and the Programming Enable frames it took, on the
// simulated chip in real time
// with the core alone: the design's part at its fixed clock, and the
// ATtiny2313, ATtiny85 and ATmega328P at their factory fuses and with
// CKDIV8 unprogrammed, where the session sets the serial clock from the
// chip's clock. Each with a small program and with a random image that
// fills its flash; the ATmega2560 with a full flash at its factory clock.
// Every run is set against its prescribed minimum: the waits the data
// sheet prescribes (power-up, erase, every page or byte written) plus the
// bits that the instructions the chip needs must clock at the fastest SCK
// the data sheet allows for that clock (the design's part: at the SCK
// phase used), and against the same bits at the phase the session used,
// whose margin for a slow oscillator is on purpose: what remains over
// that is each SCK edge's port write and what the machine takes away from
// a busy wait. Also reports those two, the port accesses per bit, the
// simulated port's time per access and the CPU time. Reports; asserts
// nothing.
#include "ChipClock.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "DeviceProgrammer.h"
#include "HexDecoder.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// The chip of the run under way, for counting what it was sent.
simulator::TargetDevice* s_pDevice = nullptr;

constexpr WORD kLpt1 = 0x378;
constexpr std::uint64_t kBitsPerInstruction = 32;
constexpr double kNanosecondsPerMs = 1e6;
// From this clock on a phase must last 3 cycles instead of 2.
constexpr std::uint32_t kFastClockHz = 12000000;

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The window's decoder reads the fixtures: they are avr-gcc builds well
// within its 2 KB.
CMemoryImage HexImage(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    const std::vector<BYTE> text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<BYTE> bytes(CHexDecoder::kDeviceFlashSize, 0xFF);
    UINT nLast = 0;
    CHexDecoder decoder(text, bytes, nLast,
                        [](const std::string& strText) { std::fprintf(stderr, "%s\n", strText.c_str()); });
    CMemoryImage image;
    if (decoder.ParseHexFile() != 1)
        return image;
    for (UINT n = 0; n <= nLast; ++n)
        image.Set(n, bytes[n]);
    return image;
}

CMemoryImage RandomImage(UINT nBytes)
{
    std::mt19937 random(2313);
    CMemoryImage image;
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));  // never 0xFF: every byte is written
    return image;
}

// The waits the data sheet prescribes and the instructions the chip needs
// for this Auto: nothing the programmer could leave out.
struct Minimum {
    double dWaitsMs = 0;
    std::uint64_t nInstructions = 0;
};

Minimum MinimumFor(const PartInfo& part, const CMemoryImage& image)
{
    Minimum minimum;
    minimum.nInstructions = 1 + 3 + 1;  // enable, signature, erase
    minimum.dWaitsMs = (kResetWaitUs + part.nEraseWaitUs) / 1000.0;
    const UINT nPageBytes = part.WritesPages() ? 2 * part.nFlashPageWords : 2;
    // One read of each page in the image's range: the verify of a page
    // written, the blank check of one left erased.
    for (UINT nFirst = 0; nFirst < image.Size(); nFirst += nPageBytes) {
        UINT nWrites = 0;
        for (UINT n = nFirst; n < nFirst + nPageBytes; ++n)
            nWrites += image.Names(n) && image.bytes[n] != 0xFF ? 1 : 0;
        minimum.nInstructions += nPageBytes;
        if (nWrites == 0)
            continue;
        if (part.WritesPages()) {
            minimum.nInstructions += nPageBytes + 1;
            minimum.dWaitsMs += part.nFlashWaitUs / 1000.0;
        } else {
            minimum.nInstructions += nWrites;
            minimum.dWaitsMs += nWrites * part.nFlashWaitUs / 1000.0;
        }
    }
    return minimum;
}

// The data sheet's shortest SCK phase for a chip at nChipHz, in ns.
double ShortestPhaseNs(std::uint32_t nChipHz)
{
    const double dCycles = nChipHz >= kFastClockHz ? 3 : 2;
    return dCycles * 1e9 / nChipHz;
}

// The chip's factory fuses, with CKDIV8 unprogrammed if asked.
simulator::ChipMemory::Fuses FusesOf(const simulator::ChipFacts& chip, bool bCkdiv8Unprogrammed)
{
    simulator::ChipMemory::Fuses fuses{};
    for (std::size_t n = 0; n < simulator::kFuseBytes; ++n)
        fuses[n] = chip.fuses[n].byFactory;
    const simulator::FuseBit& ckdiv8 = chip.clock.ckdiv8;
    if (bCkdiv8Unprogrammed && ckdiv8.bPresent)
        fuses[static_cast<std::size_t>(ckdiv8.byte)] |= static_cast<BYTE>(1U << ckdiv8.nBit);
    return fuses;
}

// The run, its wall and CPU time, on a simulated PC with the part on LPT1,
// the chip timing every SCK phase against its own clock.
template <typename Run>
void OnSimulatedPc(const PartInfo& part, const Run& run, bool bCkdiv8Unprogrammed = false)
{
    platform::SimulatedMachine machine;
    machine.UseRealClock();
    platform::InstallMachine(&machine);
    machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    const simulator::ChipFacts& chip = *simulator::FindChipByName(part.pszName);
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); }, chip);
    s_pDevice = &device;
    device.SetSckClock([&machine] { return machine.Nanoseconds(); });
    device.SetEnforceSckTiming(true);
    if (chip.HasFuses())
        device.SetFuses(FusesOf(chip, bCkdiv8Unprogrammed));
    machine.AddPort(kLpt1, platform::SimulatedPortKind::Ecp).Attach(&device);
    {
        CParallelPort port;
        port.Open(1);
        run(port);
        port.Close();
    }
    platform::InstallMachine(nullptr);
}

// The window's Auto at Bit = Byte = 1: its power-up of 4 x 200 ms, then the
// whole sequence in one session for any part but the AT90S2313.
void MeasureWindow(const char* pszImage, const PartInfo& part, const CMemoryImage& image)
{
    OnSimulatedPc(part, [&](CParallelPort& port) {
        const UINT nDelayBit = 1;
        const UINT nDelayByte = 1;
        CProgrammingLink link(port, nDelayBit, nDelayByte);
        CQuietSink sink;
        CDeviceProgrammer programmer(link, sink);
        const auto start = std::chrono::steady_clock::now();
        const bool bOk = programmer.Auto(image.bytes.data(), static_cast<UINT>(image.Size() - 1)) == 1;
        const double dWallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const Minimum minimum = MinimumFor(part, image);
        std::printf("window %-11s %-14s %6zu B  %s  %8.1f ms  against the data sheet's waits %7.1f ms\n", part.pszName,
                    pszImage, image.Size(), bOk ? "ok    " : "FAILED", dWallMs, minimum.dWaitsMs);
    });
}

// The terminal tool's Auto; the minimum's bits at the data sheet's fastest
// SCK for the chip's clock, or at the default phase where it is unknown.
void Measure(const char* pszImage, const PartInfo& part, const CMemoryImage& image, bool bCkdiv8Unprogrammed)
{
    OnSimulatedPc(
        part,
        [&](CParallelPort& port) {
            const UINT nDelayBit = 1;
            const UINT nDelayByte = 1;
            CProgrammingLink link(port, nDelayBit, nDelayByte);
            CQuietSink sink;
            CChipSession session(link, sink);
            CChipOperations operations(session, sink);

            const auto start = std::chrono::steady_clock::now();
            const double dCpuStart = CpuMs();
            const int nEnablesBefore = s_pDevice->SeenCount(simulator::Instruction::ProgrammingEnable);
            const bool bOk = session.Start() == CChipSession::Outcome::Ready && operations.Auto(image);
            const int nEnables = s_pDevice->SeenCount(simulator::Instruction::ProgrammingEnable) - nEnablesBefore;
            session.End();
            const double dWallMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            const double dCpuMs = CpuMs() - dCpuStart;

            const std::uint32_t nChipHz = session.Clock().nChipHz;
            const double dPhaseNs =
                nChipHz != 0 ? ShortestPhaseNs(nChipHz) : static_cast<double>(CProgrammingLink::kDefaultSckPhaseNs);
            const Minimum minimum = MinimumFor(part, image);
            const double dPhases = static_cast<double>(minimum.nInstructions * kBitsPerInstruction * 2);
            const double dBitsMs = dPhases * dPhaseNs / kNanosecondsPerMs;
            const double dMinimumMs = minimum.dWaitsMs + dBitsMs;
            const double dAtUsedMs = minimum.dWaitsMs + dPhases * link.SckPhaseNs() / kNanosecondsPerMs;
            std::printf(
                "cli    %-11s %-5s %-14s %6zu B  %s  SCK %7.1f kHz (data sheet %7.1f)  %8.1f ms  minimum "
                "%8.1f ms (waits %7.1f + bits %7.1f)  %+5.1f %%  at the SCK used %8.1f ms  %+5.1f %%  CPU %8.1f ms  "
                "Programming Enable frames %d\n",
                part.pszName, nChipHz == 0 ? "-" : (bCkdiv8Unprogrammed ? "8MHz" : "1MHz"), pszImage, image.Size(),
                bOk ? "ok    " : "FAILED", session.Clock().nSckHz / 1e3, 5e5 / dPhaseNs, dWallMs, dMinimumMs,
                minimum.dWaitsMs, dBitsMs, 100.0 * (dWallMs - dMinimumMs) / dMinimumMs, dAtUsedMs,
                100.0 * (dWallMs - dAtUsedMs) / dAtUsedMs, dCpuMs, nEnables);
        },
        bCkdiv8Unprogrammed);
}

void AccessesPerBit()
{
    OnSimulatedPc(DesignPart(), [](CParallelPort& port) {
        platform::SimulatedMachine& machine = dynamic_cast<platform::SimulatedMachine&>(platform::CurrentMachine());
        const UINT nDelayBit = 0;
        const UINT nDelayByte = 1;
        CProgrammingLink link(port, nDelayBit, nDelayByte);
        const BYTE byOut[4] = {0x20, 0x00, 0x00, 0x00};
        BYTE byIn[4];
        for (CProgrammingLink::BitMode mode :
             {CProgrammingLink::BitMode::Short, CProgrammingLink::BitMode::SevenAccess}) {
            // The power-up chooses how the bit reaches the registers.
            link.SetBitMode(mode);
            link.PowerUpFor(0);
            machine.ClearAccesses();
            machine.RecordAccesses(true);
            link.SendInstruction(byOut, byIn);
            machine.RecordAccesses(false);
            link.PowerDown();
            std::printf("%s bit: %.2f port accesses per bit\n",
                        mode == CProgrammingLink::BitMode::Short ? "short        " : "seven-access ",
                        static_cast<double>(machine.Accesses().size()) / kBitsPerInstruction);
        }
    });
}

// What the simulated port itself costs: one register read, and a phase of
// the short bit when no delay paces it, which bounds the serial clock.
void PortBound()
{
    OnSimulatedPc(*FindPartByName("ATtiny2313"), [](CParallelPort& port) {
        platform::Machine& machine = platform::CurrentMachine();
        constexpr int kReads = 1000000;
        const std::uint64_t nStart = machine.Nanoseconds();
        for (int n = 0; n < kReads; ++n)
            machine.PortIn(kLpt1 + 1);
        const double dAccessNs = static_cast<double>(machine.Nanoseconds() - nStart) / kReads;

        const UINT nDelayBit = 0;
        const UINT nDelayByte = 1;
        CProgrammingLink link(port, nDelayBit, nDelayByte);
        link.SetBitMode(CProgrammingLink::BitMode::Short);
        link.SetSckPhaseNs(0);
        link.PowerUpFor(0);
        constexpr int kInstructions = 10000;
        const BYTE byOut[4] = {0x30, 0x00, 0x00, 0x00};
        BYTE byIn[4];
        const std::uint64_t nBits = machine.Nanoseconds();
        for (int n = 0; n < kInstructions; ++n)
            link.SendInstruction(byOut, byIn);
        const double dPhaseNs = static_cast<double>(machine.Nanoseconds() - nBits) / (kInstructions * 64.0);
        link.PowerDown();
        std::printf(
            "simulated port: %.1f ns per register access; an unpaced phase of the short bit %.1f ns "
            "(SCK up to %.0f kHz)\n",
            dAccessNs, dPhaseNs, 5e5 / dPhaseNs);
    });
}

// What this machine takes away from a busy wait as long as a phase at
// 1 MHz: the wait that ends late on average, the interrupts and the other
// programs (on a virtual machine, its host) that ran meanwhile.
void MachineInterruptions()
{
    using Clock = std::chrono::steady_clock;
    constexpr int kWaits = 1000000;
    constexpr auto kPhase = std::chrono::nanoseconds(2223);
    std::vector<std::int64_t> late;
    late.reserve(kWaits);
    for (int n = 0; n < kWaits; ++n) {
        const auto deadline = Clock::now() + kPhase;
        Clock::time_point now;
        while ((now = Clock::now()) < deadline) {
        }
        late.push_back((now - deadline).count());
    }
    std::sort(late.begin(), late.end());
    double dSum = 0;
    for (const std::int64_t nLate : late)
        dSum += static_cast<double>(nLate);
    std::printf("a busy wait of %lld ns ends on average %.1f ns late (median %lld ns, 1 in 1000 over %lld ns)\n",
                static_cast<long long>(kPhase.count()), dSum / kWaits, static_cast<long long>(late[kWaits / 2]),
                static_cast<long long>(late[kWaits - kWaits / 1000]));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string strFixtures = argc > 1 ? argv[1] : QUORIX_PART_FIXTURES;
    const auto fixture = [&](const PartInfo& part) {
        std::string strName = part.pszName;
        for (char& ch : strName)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return HexImage(strFixtures + "/" + strName.append(".hex"));
    };
    std::printf("Auto on the simulated chip in real time; the serial clock from the chip's clock\n");
    const PartInfo& design = DesignPart();
    Measure("program.c", design, fixture(design), false);
    Measure("random, full", design, RandomImage(design.FlashBytes()), false);
    for (const char* pszPart : {"ATtiny2313", "ATtiny85", "ATmega328P"}) {
        const PartInfo& part = *FindPartByName(pszPart);
        for (const bool bCkdiv8Unprogrammed : {false, true}) {
            Measure("program.c", part, fixture(part), bCkdiv8Unprogrammed);
            Measure("random, full", part, RandomImage(part.FlashBytes()), bCkdiv8Unprogrammed);
        }
    }
    // The largest part, at its factory clock: a full flash crosses all four
    // 64K-word banks.
    const PartInfo& largest = *FindPartByName("ATmega2560");
    Measure("random, full", largest, RandomImage(largest.FlashBytes()), false);
    // The window's image is 2 KB whatever the part.
    for (const char* pszPart : {"AT90S2313", "ATtiny2313", "ATmega328P"}) {
        const PartInfo& part = *FindPartByName(pszPart);
        MeasureWindow("random, 2 KB", part, RandomImage(std::min<UINT>(part.FlashBytes(), 2048)));
    }
    AccessesPerBit();
    PortBound();
    MachineInterruptions();
    return 0;
}
