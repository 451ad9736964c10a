// Measures an upload (program and verify, as the Arduino IDE's Upload asks
// for: -D -U flash:w) of a random image that fills the sketch space through
// the simulated boards' bootloaders on the virtual clock: the Uno's 32,256
// bytes at 115200 baud, the Mega 2560's 253,952 (248 KB, across its banks)
// at 115200, and the ATmegaBOOT boards' at their rates. Bytes on the line
// both ways and the time, from the port's open to the bootloader left,
// each against the least the line's baud rate allows for that work: the
// image's bytes once out and once back at ten bits a byte, the chip's own
// page work that cannot overlap the line (optiboot erases a page below
// 0x7000 while its data comes, and writes it after; the others erase and
// write each page after its data), and the board's own start after its
// reset (the chip's start-up, the LED); nothing for the protocol's own
// bytes. Reports; asserts nothing.
#include "ArduinoBoards.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <cstdio>
#include <random>

namespace {

constexpr double kBitsPerByte = 10;
// The board's start after its reset, as the simulated boards run it: the
// 65 ms and 16K clocks of low fuse FF, then the LED (optiboot's three
// flashes, ATmegaBOOT's one, the Mega's blink).
constexpr double kStartUpS = 0.066;

double LedSeconds(simulator::ArduinoBoardFacts::Loader loader)
{
    switch (loader) {
    case simulator::ArduinoBoardFacts::Loader::Optiboot44:
        return 0.4;
    case simulator::ArduinoBoardFacts::Loader::AtmegaBoot:
        return 0.2;
    case simulator::ArduinoBoardFacts::Loader::Mega2013:
        break;
    }
    return 0.3;
}

void Measure(const char* pszPort)
{
    const simulator::ArduinoBoardFacts& facts = simulator::ArduinoBoardAt(pszPort);
    platform::SimulatedMachine machine;
    platform::InstallMachine(&machine);
    simulator::TargetDevice device([&] { return machine.Microseconds(); }, *simulator::FindChipByName(facts.pszPart));
    simulator::BurnBootloader(device, facts);
    std::unique_ptr<simulator::BootloaderBoard> pBoard = simulator::MakeArduinoBoard(machine, device, facts);
    machine.SerialBus().Add(facts.pszPort, platform::SimulatedSerialPorts::State::Available, pBoard.get(),
                            simulator::DescriptionOf(facts));
    const UINT nBytes = facts.nCodeAt;
    CMemoryImage image;
    std::mt19937 random(7);
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));
    CQuietSink sink;
    const std::uint64_t nStart = machine.Microseconds();
    bool bOk = false;
    {
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Bootloader;
        choice.strPort = facts.pszPort;
        choice.nBaud = facts.nBaud;
        std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        bOk = session.Start() == CChipSession::Outcome::Ready && operations.ProgramFlash(image) &&
              operations.VerifyFlash(image);
    }
    const double dSeconds = static_cast<double>(machine.Microseconds() - nStart) / 1e6;
    const std::uint64_t nOnLine = pBoard->BytesIn() + pBoard->BytesOut();
    const std::uint64_t nLeast = 2ULL * nBytes;
    // The chip's own work a page: optiboot's write after the data below
    // 0x7000 (its erase ran while the data came), an erase and a write
    // everywhere else.
    const double dPageS = pBoard->Chip().PageTimeUs() / 1e6;
    const UINT nPageBytes = pBoard->Chip().PageBytes();
    double dChipS = 0;
    for (UINT nPage = 0; nPage < nBytes; nPage += nPageBytes) {
        const bool bOverlaps =
            facts.loader == simulator::ArduinoBoardFacts::Loader::Optiboot44 && pBoard->Chip().InRwwSection(nPage);
        dChipS += bOverlaps ? dPageS : 2 * dPageS;
    }
    const double dLineS = static_cast<double>(nLeast) * kBitsPerByte / facts.nBaud;
    const double dLeast = dLineS + dChipS + kStartUpS + LedSeconds(facts.loader);
    std::printf(
        "%-30s %6u baud %7u B  %s  %7llu bytes (least %7llu, %+.1f%%)  %6.2f s (least %6.2f s: line "
        "%.2f, chip %.2f, start %.2f; %+.1f%%)\n",
        facts.pszBoard, facts.nBaud, nBytes, bOk ? "ok  " : "FAIL", static_cast<unsigned long long>(nOnLine),
        static_cast<unsigned long long>(nLeast),
        100.0 * (static_cast<double>(nOnLine) / static_cast<double>(nLeast) - 1), dSeconds, dLeast, dLineS, dChipS,
        kStartUpS + LedSeconds(facts.loader), 100.0 * (dSeconds / dLeast - 1));
    pBoard.reset();
    platform::InstallMachine(nullptr);
}

}  // namespace

int main()
{
    for (const simulator::ArduinoBoardFacts& facts : simulator::ArduinoBoards())
        Measure(facts.pszPort);
    return 0;
}
