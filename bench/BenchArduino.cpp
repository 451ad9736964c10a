// Measures Auto (erase, blank check, program and verify of a random image
// that fills the flash) through the simulated Arduino with the ISP sketch,
// for the ATtiny2313 and the ATmega328P at 19200 and 115200 baud, on the
// virtual clock: bytes on the wire both ways and the time they and the
// sketch's own waits take, each against the least the protocol needs for
// the same work (sync and sign-on, programming mode, the signature, Set
// Device, one erase poll, 256-byte Read Pages for the blank check and the
// verify, one Program Page per page). Reports; asserts nothing.
#include "ArduinoIspBoard.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <cstdio>
#include <random>

namespace {

// The least bytes, both ways, for Auto of nBytes of flash in pages of nPage.
std::uint64_t LeastBytes(UINT nBytes, UINT nPage)
{
    const std::uint64_t nChunks = (nBytes + 255) / 256;
    const std::uint64_t nRead = nChunks * (6 + 5 + 2) + nBytes;
    const std::uint64_t nPages = nBytes / nPage;
    return 4 + 11 + 4 + 7 + 24 + 9 + 9 + 2 * nRead + nPages * (6 + 5 + 2) + nBytes + 4;
}

void Measure(const PartInfo& part, unsigned nBaud)
{
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&] { return machine.Microseconds(); }, *simulator::FindChipByName(part.pszName));
    simulator::ArduinoIspBoard board(device, nBaud);
    machine.SerialBus().Add("/dev/ttyACM0", platform::SimulatedSerialPorts::State::Available, &board);
    CMemoryImage image;
    std::mt19937 random(7);
    for (UINT n = 0; n < part.FlashBytes(); ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    CQuietSink sink;
    const std::uint64_t nStart = machine.Microseconds();
    bool bOk = false;
    {
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Arduino;
        choice.strPort = "/dev/ttyACM0";
        choice.nBaud = nBaud;
        std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        bOk = session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
              operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }
    const double dSeconds = static_cast<double>(machine.Microseconds() - nStart) / 1e6;
    const std::uint64_t nBytes = board.BytesIn() + board.BytesOut();
    const UINT nPage = 2 * part.nFlashPageWords;
    const std::uint64_t nLeast = LeastBytes(part.FlashBytes(), nPage);
    // The least time: those bytes at the baud rate, the boot wait, the
    // sketch's entry (70 ms) and 30 ms per page, and the chip's clocking
    // at 125 kHz for every instruction the work needs.
    const std::uint64_t nInstructions = 3 * part.FlashBytes() + part.FlashBytes() / nPage + 8;
    const UINT nPages = part.FlashBytes() / nPage;
    const double dLeast = static_cast<double>(nLeast) * 10 / nBaud + 1.5 + 0.07 + 0.03 * nPages +
                          static_cast<double>(nInstructions) * 256e-6;
    std::printf("%-11s %6u baud  %s  %7llu bytes (least %7llu, +%.1f%%)  %6.1f s (least %6.1f s, %+.1f%%)\n",
                part.pszName, nBaud, bOk ? "ok  " : "FAIL", static_cast<unsigned long long>(nBytes),
                static_cast<unsigned long long>(nLeast),
                100.0 * (static_cast<double>(nBytes) / static_cast<double>(nLeast) - 1), dSeconds, dLeast,
                100.0 * (dSeconds / dLeast - 1));
    platform::InstallMachine(nullptr);
}

}  // namespace

int main()
{
    for (const char* pszPart : {"ATtiny2313", "ATmega328P"}) {
        for (unsigned nBaud : {19200U, 115200U})
            Measure(*FindPartByName(pszPart), nBaud);
    }
    return 0;
}
