// Measures the terminal tool's Auto (erase, blank check of the image's
// pages, program, verify: one session) through a simulated USBasp for the
// ATtiny2313 (2 KB) and the ATmega328P (32 KB), each with a random image
// that fills its flash, in USB requests and in time on the virtual clock at
// the modelled cost of a request (whole 1 ms frames, at least one). Each is
// set against the least the protocol allows: setting the clock, CONNECT and
// ENABLEPROG, the three signature bytes, the erase, one WRITEFLASH per page,
// reads of 254 bytes (the most the firmware takes) for the blank check and
// the verify, and DISCONNECT; and in time, each of those requests' own work
// (its SCK bits and the firmware's waits) in whole frames, the power-up
// wait and the erase time. Reports; asserts nothing.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "SimulatedUsbasp.h"
#include "TargetDevice.h"
#include "UsbaspProgrammer.h"

#include <cstdio>
#include <random>

namespace {

constexpr std::uint64_t kFrameUs = 1000;
constexpr std::uint64_t kMaxBlock = 254;
constexpr std::uint64_t kPageWriteUs = 4800;
constexpr std::uint64_t kBitsPerByte = 32;

// The time a request of nWorkUs takes: whole frames, at least one.
std::uint64_t InFrames(std::uint64_t nWorkUs)
{
    return kFrameUs * std::max<std::uint64_t>(1, (nWorkUs + kFrameUs - 1) / kFrameUs);
}

void Measure(const char* pszPart)
{
    const PartInfo& part = *FindPartByName(pszPart);
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); },
                                   *simulator::FindChipByName(part.pszName));
    simulator::SimulatedUsbasp stick(machine, device);
    const int nAddress = machine.UsbPorts().Plug(stick);
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Usbasp;
    choice.strPort = "usb";
    std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);

    std::mt19937 random(7);
    CMemoryImage image;
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    CQuietSink sink;
    const std::uint64_t nStart = machine.Microseconds();
    bool bOk = false;
    {
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        bOk = session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
              operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }
    const std::uint64_t nUs = machine.Microseconds() - nStart;
    const int nRequests = machine.UsbPorts().Transfers(nAddress);

    const std::uint64_t nBytes = part.FlashBytes();
    const std::uint64_t nPageBytes = 2ULL * part.nFlashPageWords;
    const std::uint64_t nPages = nBytes / nPageBytes;
    const std::uint64_t nReads = 2 * ((nBytes + kMaxBlock - 1) / kMaxBlock);
    const std::uint64_t nLeast = 3 + 3 + 1 + nPages + nReads + 1;
    const std::uint64_t nBitNs = 1'000'000'000ULL / CUsbaspProgrammer::kDefaultSckHz;
    const auto workUs = [&](std::uint64_t nCount) { return nCount * kBitsPerByte * nBitNs / 1000; };
    const std::uint64_t nLeastUs =
        (kResetWaitUs * 110 / 100) + part.nEraseWaitUs + (3 + 3 + 1 + 1) * kFrameUs +
        nPages * InFrames(workUs(nPageBytes + 1) + kPageWriteUs) +
        2 * ((nBytes / kMaxBlock) * InFrames(workUs(kMaxBlock)) + InFrames(workUs(nBytes % kMaxBlock)));
    std::printf("%-11s %6llu B  %s  requests %5d (least %5llu, +%4.1f%%)  time %7.3f s (least %7.3f s, +%4.1f%%)\n",
                pszPart, static_cast<unsigned long long>(nBytes), bOk ? "ok  " : "FAIL", nRequests,
                static_cast<unsigned long long>(nLeast),
                100.0 * (nRequests - static_cast<double>(nLeast)) / static_cast<double>(nLeast),
                static_cast<double>(nUs) / 1e6, static_cast<double>(nLeastUs) / 1e6,
                100.0 * (static_cast<double>(nUs) - static_cast<double>(nLeastUs)) / static_cast<double>(nLeastUs));
    platform::InstallMachine(nullptr);
}

}  // namespace

int main()
{
    std::printf("Auto through a simulated USBasp at %u Hz SCK, a full random image:\n",
                CUsbaspProgrammer::kDefaultSckHz);
    Measure("ATtiny2313");
    Measure("ATmega328P");
    return 0;
}
