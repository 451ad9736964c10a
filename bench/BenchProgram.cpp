// Measures, in real time on the simulated device and with the programming
// core alone (no window, no Qt), what a full Program costs beyond the waits
// it must make: the wall time of a 2048-byte Program at Bit = Byte = 1
// against its prescribed sleeps, and against its sleeps plus its prescribed
// busy-wait bit delays, and where the difference goes; the length of one
// bit-delay unit; the port accesses per bit; the link's cost per
// instruction at bit delay 0 and 1; and the CPU time spent, waiting
// included. Reports; asserts nothing.
#include "DeviceProgrammer.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "ProgressSink.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr WORD kLpt1 = 0x378;
constexpr UINT kLastAddress = 2047;
constexpr UINT kProgramBytes = kLastAddress + 1;
constexpr DWORD kPowerUpMs = 4 * CProgrammingLink::kPowerUpStep;
constexpr DWORD kByteWriteMs = 4;
constexpr int kBitsPerInstruction = 32;
// Each clocked bit waits two bit delays: after SCK rises and after it falls.
constexpr int kDelaysPerBit = 2;

// What the operations report, kept as the window would keep it: the last
// status text and the messages.
class CBenchSink : public CProgressSink {
public:
    void SetStatus(const std::string& strText) override { m_strStatus = strText; }
    void SetRange(short /*nLower*/, short /*nUpper*/) override {}
    void SetStep(int /*nStep*/) override {}
    void SetPos(int /*nPos*/) override {}
    void StepIt() override {}
    void Message(const std::string& strText) override { m_messages.push_back(strText); }

    std::string m_strStatus;
    std::vector<std::string> m_messages;
};

struct Cost {
    double dWallMs;
    double dCpuMs;
};

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Cost Measure(const std::function<void()>& work)
{
    const double dCpuStart = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(), CpuMs() - dCpuStart};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    platform::SimulatedMachine machine;
    machine.UseRealClock();
    platform::InstallMachine(&machine);
    machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); });
    machine.AddPort(kLpt1, platform::SimulatedPortKind::Ecp).Attach(&device);

    // Scoped so that the port object is gone before the machine is taken
    // away.
    {
        CParallelPort port;
        port.Open(1);
        // The delay settings, which the link reads through references as
        // it reads the window's members.
        struct {
            UINT nBit = 1;
            UINT nByte = 1;
        } delays;
        CProgrammingLink link(port, delays.nBit, delays.nByte);
        CBenchSink sink;
        CDeviceProgrammer programmer(link, sink);
        std::array<BYTE, kProgramBytes> image{};
        for (UINT n = 0; n < kProgramBytes; ++n)
            image[n] = static_cast<BYTE>(n * 7 + 3);

        // One bit-delay unit: the median of several long runs.
        constexpr UINT kUnits = 20000;
        constexpr int kUnitRuns = 7;
        std::vector<double> unitTimes;
        unitTimes.reserve(kUnitRuns);
        delays.nBit = kUnits;
        for (int nRun = 0; nRun < kUnitRuns; ++nRun)
            unitTimes.push_back(Measure([&link] { link.BitDelay(); }).dWallMs * 1e3 / kUnits);
        const double dUnitUs = Median(unitTimes);

        // The link's cost per instruction, on reads of the device in
        // programming mode: the median of several runs per bit delay, and
        // the port accesses one instruction makes.
        link.PowerUp();
        const bool bEnabled = link.ProgrammingEnable() == 1;
        const BYTE byRead[4] = {0x20, 0x00, 0x00, 0x00};
        BYTE byIn[4];
        machine.ClearAccesses();
        machine.RecordAccesses(true);
        link.SendInstruction(byRead, byIn);
        machine.RecordAccesses(false);
        const size_t nAccessesPerInstruction = machine.Accesses().size();
        machine.ClearAccesses();
        struct InstructionCost {
            UINT nDelayBit;
            int nInstructions;
            double dUs;
        };
        std::vector<InstructionCost> instructionCosts = {{0, 20000, 0.0}, {1, 2000, 0.0}};
        for (InstructionCost& cost : instructionCosts) {
            delays.nBit = cost.nDelayBit;
            std::vector<double> runs;
            for (int nRun = 0; nRun < 5; ++nRun) {
                const Cost run = Measure([&] {
                    for (int n = 0; n < cost.nInstructions; ++n)
                        link.SendInstruction(byRead, byIn);
                });
                runs.push_back(run.dWallMs * 1e3 / cost.nInstructions);
            }
            cost.dUs = Median(runs);
        }
        link.PowerDown();

        // The sleeps alone, as the program makes them: with the system's
        // default timer slack, and for comparison with the least slack the
        // kernel allows.
        const auto sleepAlone = [&machine] {
            return Measure([&machine] {
                for (UINT n = 0; n < kProgramBytes; ++n)
                    machine.Sleep(kByteWriteMs);
            });
        };
        const auto overshootUs = [](const Cost& cost) {
            return (cost.dWallMs - kProgramBytes * kByteWriteMs) * 1e3 / kProgramBytes;
        };
        const int nDefaultSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        const Cost sleeps = sleepAlone();
        prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
        const Cost sleepsTight = sleepAlone();
        prctl(PR_SET_TIMERSLACK, nDefaultSlack, 0, 0, 0);

        // The program itself, then once more without the busy wait to tell
        // its share from the rest.
        delays.nBit = 1;
        const Cost program = Measure([&] { programmer.Program(image.data(), kLastAddress); });
        const std::string strStatus = sink.m_strStatus;
        const bool bFlashMatches = std::equal(image.begin(), image.end(), device.Flash().begin());
        delays.nBit = 0;
        const Cost noBusyWait = Measure([&] { programmer.Program(image.data(), kLastAddress); });

        const double dSleepsMs = kPowerUpMs + kProgramBytes * kByteWriteMs;
        const int nSleeps = kProgramBytes + 4;
        // The enable and one write per byte, at one attempt for the enable.
        const int nBits = (1 + static_cast<int>(kProgramBytes)) * kBitsPerInstruction;
        const double dBitDelaysMs = nBits * kDelaysPerBit * dUnitUs / 1e3;
        const double dPrescribedMs = dSleepsMs + dBitDelaysMs;
        const double dOverheadMs = program.dWallMs - dSleepsMs;
        const double dCoreOverheadMs = program.dWallMs - dPrescribedMs;
        const double dOvershootMs = nSleeps * overshootUs(sleeps) / 1e3;
        const auto percent = [](double dMs, double dOfMs) { return 100.0 * dMs / dOfMs; };

        std::printf("Program of %u bytes at Bit = 1, Byte = 1 on the real clock, core alone\n", kProgramBytes);
        std::printf("  status afterwards        %s, flash %s, %zu message(s)\n", strStatus.c_str(),
                    bFlashMatches ? "matches" : "DIFFERS", sink.m_messages.size());
        std::printf("  wall time                %.1f ms\n", program.dWallMs);
        std::printf("  prescribed sleeps        %.1f ms (power-up %u ms + %u x %u ms)\n", dSleepsMs, kPowerUpMs,
                    kProgramBytes, kByteWriteMs);
        std::printf("  overhead over the sleeps %.1f ms = %.2f %%, of which\n", dOverheadMs,
                    percent(dOverheadMs, dSleepsMs));
        std::printf(
            "    bit delays             %.1f ms = %.2f %% (wall time less that of a run at Bit = 0;\n"
            "                           %d bits x %d units x unit time = %.1f ms)\n",
            program.dWallMs - noBusyWait.dWallMs, percent(program.dWallMs - noBusyWait.dWallMs, dSleepsMs), nBits,
            kDelaysPerBit, dBitDelaysMs);
        std::printf("    sleep overshoot        %.1f ms = %.2f %% (%d sleeps, as measured alone)\n", dOvershootMs,
                    percent(dOvershootMs, dSleepsMs), nSleeps);
        std::printf("    the rest               %.1f ms = %.2f %% (port accesses, the device model, texts)\n",
                    noBusyWait.dWallMs - dSleepsMs - dOvershootMs,
                    percent(noBusyWait.dWallMs - dSleepsMs - dOvershootMs, dSleepsMs));
        std::printf("  prescribed waits         %.1f ms (the sleeps + the bit delays at the unit time)\n",
                    dPrescribedMs);
        std::printf("  overhead over the waits  %.1f ms = %.2f %% (sleep overshoot %.1f ms, the rest %.1f ms)\n",
                    dCoreOverheadMs, percent(dCoreOverheadMs, dPrescribedMs), dOvershootMs,
                    dCoreOverheadMs - dOvershootMs);
        std::printf("  CPU time over the run    %.1f ms = %.1f %% of the wall time (at Bit = 0: %.1f ms)\n",
                    program.dCpuMs, percent(program.dCpuMs, program.dWallMs), noBusyWait.dCpuMs);
        std::printf("One bit-delay unit (5500 decrements)  %.3f us (median of %d runs of %u units)\n", dUnitUs,
                    kUnitRuns, kUnits);
        std::printf("Port accesses per instruction         %zu = %.2f per bit\n", nAccessesPerInstruction,
                    static_cast<double>(nAccessesPerInstruction) / kBitsPerInstruction);
        std::printf("SendInstruction, device %s\n", bEnabled ? "in programming mode" : "NOT ENABLED");
        for (const InstructionCost& cost : instructionCosts) {
            std::printf(
                "  at Bit = %u                %.2f us per instruction = %.1f ns per access"
                " (median of 5 runs of %d; bit delays %.2f us of it)\n",
                cost.nDelayBit, cost.dUs, cost.dUs * 1e3 / static_cast<double>(nAccessesPerInstruction),
                cost.nInstructions, cost.nDelayBit * kBitsPerInstruction * kDelaysPerBit * dUnitUs);
        }
        // The same unit as the instructions see it, between their port
        // accesses; a loaded machine makes the two differ.
        const double dUnitInLinkUs = (instructionCosts[1].dUs - instructionCosts[0].dUs) /
                                     (kBitsPerInstruction * kDelaysPerBit * instructionCosts[1].nDelayBit);
        std::printf("  one bit-delay unit inside instructions %.3f us (the difference of the two, per delay)\n",
                    dUnitInLinkUs);
        std::printf(
            "%u x Sleep(%u) alone, timer slack %d ns: overshoot %.1f us per sleep, CPU %.1f ms = %.2f %% of "
            "%.0f ms\n",
            kProgramBytes, kByteWriteMs, nDefaultSlack, overshootUs(sleeps), sleeps.dCpuMs,
            percent(sleeps.dCpuMs, sleeps.dWallMs), sleeps.dWallMs);
        std::printf(
            "%u x Sleep(%u) alone, timer slack 1 ns: overshoot %.1f us per sleep, CPU %.1f ms = %.2f %% of "
            "%.0f ms\n",
            kProgramBytes, kByteWriteMs, overshootUs(sleepsTight), sleepsTight.dCpuMs,
            percent(sleepsTight.dCpuMs, sleepsTight.dWallMs), sleepsTight.dWallMs);
    }

    platform::InstallMachine(nullptr);
    return 0;
}
