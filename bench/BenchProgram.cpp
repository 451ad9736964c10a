// Measures, in real time on the simulated device, what a full Program costs
// beyond the waits it must make: the wall time of a 2048-byte Program at
// Bit = Byte = 1 against its prescribed sleeps and where the difference
// goes, the length of one bit-delay unit, the port accesses per bit, and the
// CPU time spent, waiting included. Reports; asserts nothing.
#include "MessageBox.h"
#include "QuorixDlg.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"
#include "WinApp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// The window's start-up is protected; this is the hook it grants for
// running it without the modal loop.
class CQuorixDlgTestAccess {
public:
    static void InitDialog(CQuorixDlg& dlg) { dlg.OnInitDialog(); }
};

namespace {

class CBenchApp : public CWinApp {
public:
    BOOL InitInstance() override { return FALSE; }
};

constexpr WORD kLpt1 = 0x378;
constexpr UINT kLastAddress = 2047;
constexpr DWORD kPowerUpMs = 4 * 200;
constexpr DWORD kByteWriteMs = 4;
constexpr int kBitsPerInstruction = 32;

struct Cost {
    double dWallMs;
    double dCpuMs;
};

double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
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

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    platform::SimulatedMachine machine;
    machine.UseRealClock();
    platform::InstallMachine(&machine);
    machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
    simulator::TargetDevice device([&machine] { return machine.Now(); });
    machine.AddPort(kLpt1, platform::SimulatedPortKind::Ecp).Attach(&device);

    QTemporaryDir profileDir;
    CBenchApp theApp;
    theApp.SetProfilePath(profileDir.filePath("quorix.ini"));
    theApp.WriteProfileInt("Quorix", "LPT PORT", 1);
    std::vector<QString> messages;
    SetMessageBoxPresenter([&messages](QWidget*, const QString& strText, UINT) {
        messages.push_back(strText);
        return IDOK;
    });

    auto pDlg = std::make_unique<CQuorixDlg>();
    CQuorixDlg& dlg = *pDlg;
    theApp.m_pMainWnd = pDlg.get();
    CQuorixDlgTestAccess::InitDialog(dlg);
    dlg.m_nDelayBit = 1;
    dlg.m_nDelayByte = 1;
    for (UINT n = 0; n <= kLastAddress; ++n)
        dlg.m_flashImage[n] = static_cast<BYTE>(n * 7 + 3);
    dlg.m_nLastAddress = kLastAddress;

    // One bit-delay unit: the median of several long runs.
    constexpr UINT kUnits = 20000;
    std::vector<double> unitTimes;
    for (int nRun = 0; nRun < 7; ++nRun) {
        dlg.m_nDelayBit = kUnits;
        unitTimes.push_back(Measure([&dlg] { dlg.BitDelay(); }).dWallMs * 1e3 / kUnits);
    }
    dlg.m_nDelayBit = 1;
    std::sort(unitTimes.begin(), unitTimes.end());
    const double dUnitUs = unitTimes[unitTimes.size() / 2];

    // Port accesses per bit, on one read instruction.
    machine.ClearAccesses();
    machine.RecordAccesses(true);
    const BYTE byRead[4] = {0x20, 0x00, 0x00, 0x00};
    BYTE byIn[4];
    dlg.SendInstruction(byRead, byIn);
    machine.RecordAccesses(false);
    const double dAccessesPerBit = static_cast<double>(machine.Accesses().size()) / kBitsPerInstruction;
    machine.ClearAccesses();

    // The sleeps alone, as the program makes them: with the system's default
    // timer slack, and for comparison with the least slack the kernel allows.
    const auto sleepAlone = [&machine] {
        return Measure([&machine] {
            for (UINT n = 0; n <= kLastAddress; ++n)
                machine.Sleep(kByteWriteMs);
        });
    };
    const auto overshootUs = [](const Cost& cost) {
        return (cost.dWallMs - (kLastAddress + 1) * kByteWriteMs) * 1e3 / (kLastAddress + 1);
    };
    const int nDefaultSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    const Cost sleeps = sleepAlone();
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    const Cost sleepsTight = sleepAlone();
    prctl(PR_SET_TIMERSLACK, nDefaultSlack, 0, 0, 0);

    // The program itself, then once more without the busy wait to tell its
    // share from the rest.
    const Cost program = Measure([&dlg] { dlg.OnProgram(); });
    const QString strStatus = dlg.m_progress.GetWindowText();
    const bool bFlashMatches = std::equal(dlg.m_flashImage, dlg.m_flashImage + kLastAddress + 1, device.Flash().begin());
    dlg.m_nDelayBit = 0;
    const Cost noBusyWait = Measure([&dlg] { dlg.OnProgram(); });

    const double dPrescribedMs = kPowerUpMs + (kLastAddress + 1) * kByteWriteMs;
    const int nSleeps = kLastAddress + 1 + 4;
    const int nBits = (1 + static_cast<int>(kLastAddress + 1)) * kBitsPerInstruction;
    const double dOverheadMs = program.dWallMs - dPrescribedMs;
    const double dOvershootMs = nSleeps * overshootUs(sleeps) / 1e3;
    const auto percent = [dPrescribedMs](double dMs) { return 100.0 * dMs / dPrescribedMs; };

    std::printf("Program of %u bytes at Bit = 1, Byte = 1 on the real clock\n", kLastAddress + 1);
    std::printf("  status afterwards        %s, flash %s, %zu message box(es)\n", strStatus.toUtf8().constData(),
                bFlashMatches ? "matches" : "DIFFERS", messages.size());
    std::printf("  wall time                %.1f ms\n", program.dWallMs);
    std::printf("  prescribed waits         %.1f ms (power-up %u ms + %u x %u ms)\n", dPrescribedMs, kPowerUpMs,
                kLastAddress + 1, kByteWriteMs);
    std::printf("  overhead                 %.1f ms = %.2f %%, of which\n", dOverheadMs, percent(dOverheadMs));
    std::printf("    bit delays             %.1f ms = %.2f %% (wall time less that of a run at Bit = 0;\n"
                "                           %d bits x 2 units x unit time = %.1f ms)\n",
                program.dWallMs - noBusyWait.dWallMs, percent(program.dWallMs - noBusyWait.dWallMs), nBits,
                nBits * 2 * dUnitUs / 1e3);
    std::printf("    sleep overshoot        %.1f ms = %.2f %% (%d sleeps, as measured alone)\n", dOvershootMs,
                percent(dOvershootMs), nSleeps);
    std::printf("    the rest               %.1f ms = %.2f %% (port accesses, texts, painting)\n",
                noBusyWait.dWallMs - dPrescribedMs - dOvershootMs, percent(noBusyWait.dWallMs - dPrescribedMs - dOvershootMs));
    std::printf("  CPU time over the run    %.1f ms = %.1f %% of the wall time (at Bit = 0: %.1f ms)\n", program.dCpuMs,
                100.0 * program.dCpuMs / program.dWallMs, noBusyWait.dCpuMs);
    std::printf("One bit-delay unit (5500 decrements)  %.3f us (median of 7 runs of %u units)\n", dUnitUs, kUnits);
    std::printf("Port accesses per bit                 %.2f\n", dAccessesPerBit);
    std::printf("%u x Sleep(%u) alone, timer slack %d ns: overshoot %.1f us per sleep, CPU %.1f ms = %.2f %% of %.0f ms\n",
                kLastAddress + 1, kByteWriteMs, nDefaultSlack, overshootUs(sleeps), sleeps.dCpuMs,
                100.0 * sleeps.dCpuMs / sleeps.dWallMs, sleeps.dWallMs);
    std::printf("%u x Sleep(%u) alone, timer slack 1 ns: overshoot %.1f us per sleep, CPU %.1f ms = %.2f %% of %.0f ms\n",
                kLastAddress + 1, kByteWriteMs, overshootUs(sleepsTight), sleepsTight.dCpuMs,
                100.0 * sleepsTight.dCpuMs / sleepsTight.dWallMs, sleepsTight.dWallMs);

    pDlg.reset();
    SetMessageBoxPresenter({});
    platform::InstallMachine(nullptr);
    return 0;
}
