// Measures Auto (erase, blank check, program and verify of a random image
// that fills the flash) of the ATtiny2313 at its factory clock through the
// serial cables on a simulated serial port, on the virtual clock, with
// each modem-line request free and costing a millisecond (a USB-serial
// adapter's round trip): the requests per bit clocked and the time, against
// the least a bit-banged cable needs (SCK up and SCK down with the next
// MOSI level for every bit, a MISO read for each of the 24 bits of an
// instruction whose answer is used: 88 requests an instruction) plus the
// chip's own waits as the session made them. Reports; asserts nothing.
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "SimulatedSerialCable.h"
#include "TargetDevice.h"

#include <cstdio>
#include <random>

namespace {

constexpr const char* kPort = "/dev/ttyUSB0";

void Measure(const PartInfo& part, const CableInfo& cable, DWORD dwRequestUs)
{
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&] { return machine.Microseconds(); }, *simulator::FindChipByName(part.pszName));
    simulator::SimulatedSerialCable serialCable(cable, device);
    machine.SerialBus().Add(kPort, platform::SimulatedSerialPorts::State::Available, &serialCable);
    machine.SerialBus().SetLineRequestUs(dwRequestUs);
    device.SetSckClock([&] { return machine.Nanoseconds(); });
    CMemoryImage image;
    std::mt19937 random(7);
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    CQuietSink sink;
    const UINT nDelayBit = 1;
    const UINT nDelayByte = 1;
    const std::uint64_t nStart = machine.Microseconds();
    bool bOk = false;
    {
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Cable;
        choice.cable = cable;
        choice.strPort = kPort;
        choice.pDelayBit = &nDelayBit;
        choice.pDelayByte = &nDelayByte;
        std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        bOk = session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
              operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }
    const std::uint64_t nMicroseconds = machine.Microseconds() - nStart;
    const std::uint64_t nRequests = machine.SerialBus().LineRequests();
    std::uint64_t nFrames = 0;
    for (std::size_t nKind = 0; nKind < simulator::kInstructionKinds; ++nKind)
        nFrames += static_cast<std::uint64_t>(device.SeenCount(static_cast<simulator::Instruction>(nKind)));
    const std::uint64_t nBits = 32 * nFrames;
    // The chip's waits: the time no request was being made.
    const double dWaits = static_cast<double>(nMicroseconds) / 1e6 - static_cast<double>(nRequests) * dwRequestUs / 1e6;
    const double dLeast = dWaits + static_cast<double>(88 * nFrames) * dwRequestUs / 1e6;
    std::printf("%-10s %-8s %4u us/request  %s  %8llu requests, %.3f a bit  %8.1f s (least %8.1f s, %+.1f%%)\n",
                part.pszName, cable.strName.c_str(), static_cast<unsigned>(dwRequestUs), bOk ? "ok  " : "FAIL",
                static_cast<unsigned long long>(nRequests), static_cast<double>(nRequests) / static_cast<double>(nBits),
                static_cast<double>(nMicroseconds) / 1e6, dLeast,
                100.0 * (static_cast<double>(nMicroseconds) / 1e6 / dLeast - 1));
    platform::InstallMachine(nullptr);
}

}  // namespace

int main()
{
    for (const CableInfo& cable : CablesOn(CableConnector::Serial)) {
        for (DWORD dwRequestUs : {0U, 1000U})
            Measure(*FindPartByName("ATtiny2313"), cable, dwRequestUs);
    }
    return 0;
}
