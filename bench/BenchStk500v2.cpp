// Measures the terminal tool's Auto (open and sign-on, then one session:
// erase, blank check of the image's pages, program, verify) of a random
// image that fills the flash of the ATtiny2313 (2 KB) and the ATmega328P
// (32 KB), through the simulated AVRISP mkII (USB transfers of whole 1 ms
// frames, 64-byte packets of 50 us) and the simulated serial STK500 v2
// programmer (115200 baud, ten bits a byte), on the virtual clock, at the
// SCK the session chooses for a factory chip.
//
// Each is set against the least the protocol allows for the same work: the
// sign-on with the versions and VTARGET, SCK_DURATION and one entry, the
// three signature bytes, the clock fuse and the lock bits, one erase, one
// LOAD_ADDRESS and one PROGRAM_FLASH_ISP a page, one LOAD_ADDRESS and
// 256-byte READ_FLASH_ISP blocks for the blank check and again for the
// verify, and the leave. Each of those costs its transfers' frames (the
// command with its own work: its ISP bytes at the SCK, the chip's data
// sheet wait, one poll; then the answer) on USB, or its message bytes both
// ways at the baud rate and the same work on the serial line. Reports;
// asserts nothing.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedMachine.h"
#include "SimulatedStk500v2Serial.h"
#include "TargetDevice.h"

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr std::uint64_t kFrameUs = 1000;
constexpr std::uint64_t kPacketBytes = 64;
constexpr std::uint64_t kPacketUs = 50;
constexpr std::uint64_t kFramingBytes = 6;
constexpr std::uint64_t kBitsPerLineByte = 10;
constexpr std::uint64_t kIspBits = 8;
constexpr std::uint64_t kBlock = 256;

// One command of the least sequence: its body out, its answer body, the
// ISP bytes the programmer clocks for it and the chip's wait in it.
struct Command {
    std::uint64_t nOut;
    std::uint64_t nIn;
    std::uint64_t nIspBytes;
    std::uint64_t nWaitUs;
};

std::vector<Command> LeastCommands(const PartInfo& part, std::uint64_t nSignOn)
{
    const std::uint64_t nBytes = part.FlashBytes();
    const std::uint64_t nPage = 2ULL * part.nFlashPageWords;
    std::vector<Command> commands = {
        {1, 3 + nSignOn, 0, 0},  {2, 3, 0, 0}, {2, 3, 0, 0}, {2, 3, 0, 0}, {2, 3, 0, 0}, {3, 2, 0, 0},
        {12, 2, 4, kResetWaitUs}};
    // Signature, clock fuse, lock bits; the erase with its wait and a poll.
    for (int n = 0; n < 5; ++n)
        commands.push_back({8, 7, 4, 0});
    commands.push_back({7, 2, 8, part.nEraseWaitUs});
    commands.push_back({5, 2, 0, 0});
    for (std::uint64_t n = 0; n < nBytes / nPage; ++n)
        commands.push_back({10 + nPage, 2, 4 * (nPage + 2), part.nFlashWaitUs});
    for (int nPass = 0; nPass < 2; ++nPass) {
        commands.push_back({5, 2, 0, 0});
        for (std::uint64_t nDone = 0; nDone < nBytes; nDone += kBlock) {
            const std::uint64_t nLength = std::min(kBlock, nBytes - nDone);
            commands.push_back({4, nLength + 3, 4 * nLength, 0});
        }
    }
    commands.push_back({3, 2, 0, 0});
    return commands;
}

std::uint64_t WorkUs(const Command& command, std::uint32_t nSckHz)
{
    return command.nIspBytes * kIspBits * 1'000'000 / nSckHz + command.nWaitUs;
}

std::uint64_t Frames(std::uint64_t nUs)
{
    return kFrameUs * std::max<std::uint64_t>(1, (nUs + kFrameUs - 1) / kFrameUs);
}

// A body's packets: whole ones, then a short or zero-length one.
std::uint64_t Packets(std::uint64_t nBody) { return nBody / kPacketBytes + 1; }

struct Result {
    bool bOk = false;
    std::uint64_t nUs = 0;
    std::uint64_t nUnits = 0;
    std::uint32_t nSckHz = 0;
};

template <typename Count>
Result Run(platform::SimulatedMachine& machine, const PartInfo& part, ProgrammerKind kind, const char* pszPort,
           Count count)
{
    std::mt19937 random(7);
    CMemoryImage image;
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    CQuietSink sink;
    Result result;
    const std::uint64_t nStart = machine.Microseconds();
    {
        CProgrammerChoice choice;
        choice.kind = kind;
        choice.strPort = pszPort;
        choice.nBaud = DefaultBaud(kind);
        std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        result.bOk = session.Start() == CChipSession::Outcome::Ready && operations.Erase() &&
                     operations.Blank(&image) && operations.ProgramFlash(image) && operations.VerifyFlash(image);
        result.nSckHz = session.Clock().nSckHz;
    }
    result.nUs = machine.Microseconds() - nStart;
    result.nUnits = count();
    return result;
}

void Report(const char* pszPart, const char* pszUnit, const Result& result, std::uint64_t nLeast,
            std::uint64_t nLeastUs)
{
    std::printf("%-11s %s  SCK %7u Hz  %s %6llu (least %6llu, %+5.1f%%)  time %7.3f s (least %7.3f s, %+5.1f%%)\n",
                pszPart, result.bOk ? "ok  " : "FAIL", result.nSckHz, pszUnit,
                static_cast<unsigned long long>(result.nUnits), static_cast<unsigned long long>(nLeast),
                100.0 * (static_cast<double>(result.nUnits) / static_cast<double>(nLeast) - 1),
                static_cast<double>(result.nUs) / 1e6, static_cast<double>(nLeastUs) / 1e6,
                100.0 * (static_cast<double>(result.nUs) / static_cast<double>(nLeastUs) - 1));
}

void MeasureAvrispMk2(const PartInfo& part)
{
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); },
                                   *simulator::FindChipByName(part.pszName));
    simulator::SimulatedAvrispMk2 unit(machine, device);
    const int nAddress = machine.UsbPorts().Plug(unit);
    const Result result = Run(machine, part, ProgrammerKind::AvrispMk2, "usb",
                              [&] { return static_cast<std::uint64_t>(machine.UsbPorts().Transfers(nAddress)); });
    std::uint64_t nLeastUs = 0;
    const std::vector<Command> commands = LeastCommands(part, 10);
    for (const Command& command : commands)
        nLeastUs += Frames(WorkUs(command, result.nSckHz) + Packets(command.nOut) * kPacketUs) +
                    Frames(Packets(command.nIn) * kPacketUs);
    Report(part.pszName, "transfers", result, 2 * commands.size(), nLeastUs);
    platform::InstallMachine(nullptr);
}

void MeasureSerial(const PartInfo& part)
{
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&machine] { return machine.Microseconds(); },
                                   *simulator::FindChipByName(part.pszName));
    simulator::SimulatedStk500v2Serial programmer(machine, device);
    machine.SerialBus().Add("/dev/ttyACM1", platform::SimulatedSerialPorts::State::Available, &programmer);
    const Result result = Run(machine, part, ProgrammerKind::Stk500v2, "/dev/ttyACM1",
                              [&] { return programmer.BytesIn() + programmer.BytesOut(); });
    std::uint64_t nLeast = 0;
    std::uint64_t nLeastUs = 0;
    for (const Command& command : LeastCommands(part, 8)) {
        const std::uint64_t nLine = command.nOut + command.nIn + 2 * kFramingBytes;
        nLeast += nLine;
        nLeastUs += nLine * kBitsPerLineByte * 1'000'000 / simulator::SimulatedStk500v2Serial::kBaud +
                    WorkUs(command, result.nSckHz);
    }
    Report(part.pszName, "bytes    ", result, nLeast, nLeastUs);
    platform::InstallMachine(nullptr);
}

}  // namespace

int main()
{
    std::printf("Auto through a simulated AVRISP mkII, a full random image:\n");
    for (const char* pszPart : {"ATtiny2313", "ATmega328P"})
        MeasureAvrispMk2(*FindPartByName(pszPart));
    std::printf("Auto through a simulated serial STK500 v2 programmer at 115200 baud, a full random image:\n");
    for (const char* pszPart : {"ATtiny2313", "ATmega328P"})
        MeasureSerial(*FindPartByName(pszPart));
    return 0;
}
