// Runs every programmer over the same images on the virtual clock and
// prints one table: the parallel cable, the ponyser serial cable on a USB
// adapter (300 us a modem-line request), the USBasp, the USBtinyISP, the
// Arduino with the ISP sketch, the AVRISP mkII and the serial STK500 v2
// programmer, each doing the terminal tool's Auto (erase, program, one read
// of each page in the image's range); and the bootloaders of the Uno and
// the Mega 2560, each doing an upload (program, verify). The images: the
// blink program on the ATmega328P (and on the Mega's ATmega2560 for its
// bootloader), and a random image that fills the flash of the ATtiny2313,
// the ATmega328P and the ATmega2560 (a bootloader's: its sketch space).
//
// Each row sets the time against the least the link allows for that work
// plus the waits the simulated chip's own data sheet table gives (the
// 20 ms after RESET, the erase, every page written), or a longer wait
// that is not this program's to shorten (a firmware's fixed page wait, a
// bootloader's start), which the row then names. After each run the chip's
// flash is compared with the image: FAIL where it differs. Reports;
// asserts nothing.
#include "ArduinoBoards.h"
#include "ArduinoIspBoard.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "ProgrammerChoice.h"
#include "QuietSink.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedMachine.h"
#include "SimulatedSerialCable.h"
#include "SimulatedStk500v2Serial.h"
#include "SimulatedUsbasp.h"
#include "SimulatedUsbtiny.h"
#include "TargetDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// What the data sheets prescribe and the protocols' facts (programmers.md):
// never the host code's constants.
constexpr double kResetWaitUs = 20000;  // after RESET, before Programming Enable
constexpr double kBitsPerInstruction = 32;
constexpr std::uint32_t kFastClockHz = 12000000;
constexpr std::uint32_t kFactoryClockHz =
    1000000;  // these parts' factory fuses: 8 MHz / 8  // from here an SCK phase is 3 cycles, not 2
constexpr double kFrameUs = 1000;          // a USB bus frame
constexpr double kLineBits = 10;           // a byte on a serial line
constexpr double kAdapterRequestUs = 300;  // a modem-line request on a USB-serial adapter
constexpr double kCableRequestsPerInstruction = 88;
constexpr double kUsbaspBlock = 254;
constexpr double kUsbaspPageWaitUs = 4800;
constexpr double kUsbaspSckHz = 375000;
constexpr double kUsbtinyBlock = 128;
constexpr double kUsbtinyBitNs = 5000 + 2 * 417;  // period 5 us and the firmware's port work
constexpr double kUsbtinyPacketUs = 100;
constexpr double kSketchBootUs = 1.5e6;  // the board's bootloader owns the line after the open
constexpr double kSketchEntryUs = 70000;
constexpr double kSketchPageWaitUs = 30000;
constexpr double kSketchInstructionUs = 256;  // 32 bits at the sketch's 125 kHz
constexpr double kMk2PacketBytes = 64;
constexpr double kMk2PacketUs = 50;
constexpr double kStk500Framing = 6;
constexpr double kStk500Block = 256;
constexpr double kBoardStartUs = 66000;  // low fuse FF's 65 ms and 16K clocks

const char* const kBlinkPath = QUORIX_BLINK;

// The least each programmer's link allows for one piece of work, and the
// waits in it that the chip (or another's firmware) prescribes.
struct Least {
    double dLinkUs = 0;
    double dWaitsUs = 0;
    const char* pszBound = "";
};

struct Row {
    std::string strProgrammer;
    std::string strImage;
    bool bOk = false;
    double dUs = 0;
    Least least;
};

// The work Auto does for an image on a part: the pages it writes, the bytes
// it reads once (whole pages over the image's range).
struct Work {
    const simulator::ChipFacts* pChip = nullptr;
    double dPageBytes = 0;
    double dPages = 0;
    double dRead = 0;
    double dImage = 0;

    double Instructions() const { return 5 + dRead + dPages * (dPageBytes + 1); }
    double DataSheetWaitsUs(double dPageWaitUs) const
    {
        return kResetWaitUs + pChip->nEraseUs + dPages * std::max<double>(dPageWaitUs, pChip->nFlashWriteUs);
    }
};

Work WorkOf(const PartInfo& part, const CMemoryImage& image)
{
    Work work;
    work.pChip = simulator::FindChipByName(part.pszName);
    const UINT nPage = 2 * work.pChip->nFlashPageWords;
    work.dPageBytes = nPage;
    work.dImage = static_cast<double>(image.Size());
    for (UINT nFirst = 0; nFirst < image.Size(); nFirst += nPage) {
        bool bWritten = false;
        for (UINT n = nFirst; n < nFirst + nPage; ++n)
            bWritten = bWritten || (image.Names(n) && image.bytes[n] != 0xFF);
        work.dPages += bWritten ? 1 : 0;
        work.dRead += nPage;
    }
    return work;
}

double InFrames(double dUs) { return kFrameUs * std::max(1.0, std::ceil(dUs / kFrameUs)); }

// Reads of dBytes in blocks of at most dBlock, each block's cost by its size.
double Blocks(double dBytes, double dBlock, const std::function<double(double)>& cost)
{
    const auto nBlocks = static_cast<std::uint64_t>(std::ceil(dBytes / dBlock));
    double dUs = 0;
    for (std::uint64_t n = 0; n < nBlocks; ++n)
        dUs += cost(std::min(dBlock, dBytes - static_cast<double>(n) * dBlock));
    return dUs;
}

Least ParallelLeast(const Work& work, std::uint32_t nChipHz)
{
    const double dPhaseNs = (nChipHz >= kFastClockHz ? 3.0 : 2.0) * 1e9 / nChipHz;
    const double dWaits = work.DataSheetWaitsUs(0);
    return {work.Instructions() * kBitsPerInstruction * 2 * dPhaseNs / 1000, dWaits, ""};
}

Least SerialCableLeast(const Work& work)
{
    return {work.Instructions() * kCableRequestsPerInstruction * kAdapterRequestUs, work.DataSheetWaitsUs(0), ""};
}

Least UsbaspLeast(const Work& work)
{
    const auto workUs = [](double dInstructions) { return dInstructions * kBitsPerInstruction * 1e6 / kUsbaspSckHz; };
    const double dWaits = work.DataSheetWaitsUs(kUsbaspPageWaitUs);
    // Clock, CONNECT, ENABLEPROG, three signature bytes, the erase, DISCONNECT.
    double dTotal = 8 * kFrameUs + kResetWaitUs + work.pChip->nEraseUs;
    dTotal += work.dPages * InFrames(workUs(work.dPageBytes + 1) + kUsbaspPageWaitUs);
    dTotal += Blocks(work.dRead, kUsbaspBlock, [&](double dBlock) { return InFrames(workUs(dBlock)); });
    return {dTotal - dWaits, dWaits, kUsbaspPageWaitUs > work.pChip->nFlashWriteUs ? "USBasp's 4.8 ms page wait" : ""};
}

Least UsbtinyLeast(const Work& work)
{
    const auto requestUs = [](double dInstructions, double dBytes) {
        return InFrames(dInstructions * kBitsPerInstruction * kUsbtinyBitNs / 1000 +
                        std::ceil(dBytes / 8) * kUsbtinyPacketUs);
    };
    const double dWaits = work.DataSheetWaitsUs(0);
    const double dLoads = std::ceil(work.dPageBytes / kUsbtinyBlock);
    // POWERUP, Programming Enable, three signature bytes, the erase, POWERDOWN.
    double dLink = 2 * requestUs(0, 0) + 5 * requestUs(1, 4);
    dLink += work.dPages * (dLoads * requestUs(work.dPageBytes / dLoads, work.dPageBytes / dLoads) + requestUs(1, 4));
    dLink += Blocks(work.dRead, kUsbtinyBlock, [&](double dBlock) { return requestUs(dBlock, dBlock); });
    return {dLink, dWaits, ""};
}

Least SketchLeast(const Work& work, unsigned nBaud)
{
    // Sync and sign-on, programming mode, the signature, Set Device, one
    // erase poll, 256-byte Read Pages, one Program Page per page, the leave.
    const double dBytes = 4 + 11 + 4 + 7 + 24 + 9 + 9 + std::ceil(work.dRead / 256) * 13 + work.dRead +
                          work.dPages * (13 + work.dPageBytes) + 4;
    const double dLink = dBytes * kLineBits * 1e6 / nBaud + work.Instructions() * kSketchInstructionUs;
    return {dLink, work.DataSheetWaitsUs(kSketchPageWaitUs) + kSketchBootUs + kSketchEntryUs,
            "the sketch's 30 ms page wait, the board's 1.5 s boot"};
}

// One STK500 v2 command of the least sequence: its body out, its answer
// body, the ISP bytes the programmer clocks for it and the chip's wait.
struct Command {
    double dOut;
    double dIn;
    double dIspBytes;
    double dWaitUs;
};

std::vector<Command> Stk500v2Commands(const Work& work, double dSignOn)
{
    std::vector<Command> commands = {
        {1, 3 + dSignOn, 0, 0},  {2, 3, 0, 0}, {2, 3, 0, 0}, {2, 3, 0, 0}, {2, 3, 0, 0}, {3, 2, 0, 0},
        {12, 2, 4, kResetWaitUs}};
    // Signature, clock fuse, lock bits; the erase; the flash's address.
    for (int n = 0; n < 5; ++n)
        commands.push_back({8, 7, 4, 0});
    commands.push_back({7, 2, 8, static_cast<double>(work.pChip->nEraseUs)});
    commands.push_back({5, 2, 0, 0});
    for (auto n = static_cast<std::uint64_t>(work.dPages); n > 0; --n)
        commands.push_back(
            {10 + work.dPageBytes, 2, 4 * (work.dPageBytes + 2), static_cast<double>(work.pChip->nFlashWriteUs)});
    commands.push_back({5, 2, 0, 0});
    const auto nBlocks = static_cast<std::uint64_t>(std::ceil(work.dRead / kStk500Block));
    for (std::uint64_t n = 0; n < nBlocks; ++n) {
        const double dLength = std::min(kStk500Block, work.dRead - static_cast<double>(n) * kStk500Block);
        commands.push_back({4, dLength + 3, 4 * dLength, 0});
    }
    commands.push_back({3, 2, 0, 0});
    return commands;
}

double IspUs(const Command& command, std::uint32_t nSckHz) { return command.dIspBytes * 8 * 1e6 / nSckHz; }

Least Mk2Least(const Work& work, std::uint32_t nSckHz)
{
    const auto packetsUs = [](double dBody) { return (std::floor(dBody / kMk2PacketBytes) + 1) * kMk2PacketUs; };
    double dTotal = 0;
    for (const Command& command : Stk500v2Commands(work, 10))
        dTotal += InFrames(IspUs(command, nSckHz) + command.dWaitUs + packetsUs(command.dOut)) +
                  InFrames(packetsUs(command.dIn));
    const double dWaits = work.DataSheetWaitsUs(0);
    return {dTotal - dWaits, dWaits, ""};
}

Least Stk500Least(const Work& work, std::uint32_t nSckHz)
{
    double dLink = 0;
    for (const Command& command : Stk500v2Commands(work, 8))
        dLink += (command.dOut + command.dIn + 2 * kStk500Framing) * kLineBits * 1e6 /
                     simulator::SimulatedStk500v2Serial::kBaud +
                 IspUs(command, nSckHz);
    return {dLink, work.DataSheetWaitsUs(0), ""};
}

// A bootloader's upload: the image out and back once at the baud rate; the
// page work it does that cannot overlap the line (optiboot erases a page in
// the read-while-write section while its data comes); its start and LED.
Least BootloaderLeast(const simulator::ArduinoBoardFacts& facts, simulator::BootloaderBoard& board,
                      const CMemoryImage& image)
{
    const double dPageUs = board.Chip().PageTimeUs();
    const UINT nPage = board.Chip().PageBytes();
    double dChipUs = 0;
    for (UINT nFirst = 0; nFirst < image.Size(); nFirst += nPage) {
        const bool bOverlaps =
            facts.loader == simulator::ArduinoBoardFacts::Loader::Optiboot44 && board.Chip().InRwwSection(nFirst);
        dChipUs += bOverlaps ? dPageUs : 2 * dPageUs;
    }
    const double dLedUs = facts.loader == simulator::ArduinoBoardFacts::Loader::Optiboot44 ? 400000 : 300000;
    return {2 * static_cast<double>(image.Size()) * kLineBits * 1e6 / facts.nBaud, dChipUs + kBoardStartUs + dLedUs,
            "the bootloader's page erase and write, its start and LED"};
}

// The chip holds every byte the image names.
bool Holds(const simulator::TargetDevice& device, const CMemoryImage& image)
{
    const std::vector<BYTE>& flash = device.Flash();
    for (std::size_t n = 0; n < image.Size(); ++n) {
        if (image.Names(n) && (n >= flash.size() || flash[n] != image.bytes[n]))
            return false;
    }
    return true;
}

// One run of the core through the programmer chosen, on the machine's
// virtual clock; the session's serial clock and the chip's clock it found.
struct Run {
    bool bOk = false;
    double dUs = 0;
    std::uint32_t nSckHz = 0;
    std::uint32_t nChipHz = 0;
};

Run RunAuto(platform::SimulatedMachine& machine, const simulator::TargetDevice& device, const CProgrammerChoice& choice,
            const CMemoryImage& image, bool bUpload)
{
    CQuietSink sink;
    Run run;
    const std::uint64_t nStart = machine.Microseconds();
    try {
        std::unique_ptr<CConnection> pConnection = OpenProgrammer(choice);
        CChipSession session(pConnection->Programmer(), sink);
        CChipOperations operations(session, sink);
        run.bOk = session.Start() == CChipSession::Outcome::Ready &&
                  (bUpload ? operations.ProgramFlash(image) && operations.VerifyFlash(image) : operations.Auto(image));
        run.nSckHz = session.Clock().nSckHz;
        run.nChipHz = session.Clock().nChipHz;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "  %s\n", error.what());
    }
    run.dUs = static_cast<double>(machine.Microseconds() - nStart);
    run.bOk = run.bOk && Holds(device, image);
    return run;
}

// A simulated PC with one chip of the part, for one row.
struct Pc {
    explicit Pc(const PartInfo& part)
        : device([this] { return machine.Microseconds(); }, *simulator::FindChipByName(part.pszName))
    {
        platform::InstallMachine(&machine);
        device.SetSckClock([this] { return machine.Nanoseconds(); });
    }
    ~Pc() { platform::InstallMachine(nullptr); }
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    platform::SimulatedMachine machine;
    simulator::TargetDevice device;
};

enum class Isp { Parallel, SerialCable, Usbasp, Usbtiny, Sketch, Mk2, Stk500 };

Row MeasureIsp(Isp isp, const PartInfo& part, const char* pszImage, const CMemoryImage& image)
{
    Pc pc(part);
    const Work work = WorkOf(part, image);
    CProgrammerChoice choice;
    const UINT nDelayBit = 1;
    const UINT nDelayByte = 1;
    choice.pDelayBit = &nDelayBit;
    choice.pDelayByte = &nDelayByte;
    std::unique_ptr<simulator::SimulatedUsbasp> pUsbasp;
    std::unique_ptr<simulator::SimulatedUsbtiny> pUsbtiny;
    std::unique_ptr<simulator::SimulatedAvrispMk2> pMk2;
    std::unique_ptr<simulator::SimulatedStk500v2Serial> pStk500;
    std::unique_ptr<simulator::ArduinoIspBoard> pSketch;
    std::unique_ptr<simulator::SimulatedSerialCable> pCable;
    Row row;
    row.strImage = pszImage;
    switch (isp) {
    case Isp::Parallel:
        row.strProgrammer = "parallel cable";
        pc.device.SetEnforceSckTiming(true);
        pc.machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        pc.machine.AddPort(0x378, platform::SimulatedPortKind::Ecp).Attach(&pc.device);
        choice.strPort = "1";
        break;
    case Isp::SerialCable:
        row.strProgrammer = "ponyser, USB adapter";
        choice.cable = *FindCable("ponyser");
        pCable = std::make_unique<simulator::SimulatedSerialCable>(choice.cable, pc.device);
        pc.machine.SerialBus().Add("/dev/ttyUSB0", platform::SimulatedSerialPorts::State::Available, pCable.get());
        pc.machine.SerialBus().SetLineRequestUs(static_cast<DWORD>(kAdapterRequestUs));
        choice.strPort = "/dev/ttyUSB0";
        break;
    case Isp::Usbasp:
        row.strProgrammer = "USBasp";
        choice.kind = ProgrammerKind::Usbasp;
        pUsbasp = std::make_unique<simulator::SimulatedUsbasp>(pc.machine, pc.device);
        pc.machine.UsbPorts().Plug(*pUsbasp);
        choice.strPort = "usb";
        break;
    case Isp::Usbtiny:
        row.strProgrammer = "USBtinyISP";
        choice.kind = ProgrammerKind::Usbtiny;
        pUsbtiny = std::make_unique<simulator::SimulatedUsbtiny>(pc.machine, pc.device);
        pc.machine.UsbPorts().Plug(*pUsbtiny);
        choice.strPort = "usb";
        break;
    case Isp::Sketch:
        row.strProgrammer = "Arduino ISP sketch";
        choice.kind = ProgrammerKind::Arduino;
        choice.nBaud = DefaultBaud(choice.kind);
        pSketch = std::make_unique<simulator::ArduinoIspBoard>(pc.device, choice.nBaud);
        pc.machine.SerialBus().Add("/dev/ttyACM0", platform::SimulatedSerialPorts::State::Available, pSketch.get());
        choice.strPort = "/dev/ttyACM0";
        break;
    case Isp::Mk2:
        row.strProgrammer = "AVRISP mkII";
        choice.kind = ProgrammerKind::AvrispMk2;
        pMk2 = std::make_unique<simulator::SimulatedAvrispMk2>(pc.machine, pc.device);
        pc.machine.UsbPorts().Plug(*pMk2);
        choice.strPort = "usb";
        break;
    case Isp::Stk500:
        row.strProgrammer = "STK500 v2 serial";
        choice.kind = ProgrammerKind::Stk500v2;
        choice.nBaud = DefaultBaud(choice.kind);
        pStk500 = std::make_unique<simulator::SimulatedStk500v2Serial>(pc.machine, pc.device);
        pc.machine.SerialBus().Add("/dev/ttyACM1", platform::SimulatedSerialPorts::State::Available, pStk500.get());
        choice.strPort = "/dev/ttyACM1";
        break;
    }
    const Run run = RunAuto(pc.machine, pc.device, choice, image, false);
    row.bOk = run.bOk;
    row.dUs = run.dUs;
    switch (isp) {
    case Isp::Parallel:
        row.least = ParallelLeast(work, run.nChipHz != 0 ? run.nChipHz : kFactoryClockHz);
        break;
    case Isp::SerialCable:
        row.least = SerialCableLeast(work);
        break;
    case Isp::Usbasp:
        row.least = UsbaspLeast(work);
        break;
    case Isp::Usbtiny:
        row.least = UsbtinyLeast(work);
        break;
    case Isp::Sketch:
        row.least = SketchLeast(work, choice.nBaud);
        break;
    case Isp::Mk2:
        row.least = Mk2Least(work, run.nSckHz);
        break;
    case Isp::Stk500:
        row.least = Stk500Least(work, run.nSckHz);
        break;
    }
    return row;
}

Row MeasureBootloader(const simulator::ArduinoBoardFacts& facts, const char* pszImage, const CMemoryImage& image)
{
    Pc pc(*FindPartByName(facts.pszPart));
    simulator::BurnBootloader(pc.device, facts);
    std::unique_ptr<simulator::BootloaderBoard> pBoard = simulator::MakeArduinoBoard(pc.machine, pc.device, facts);
    pc.machine.SerialBus().Add(facts.pszPort, platform::SimulatedSerialPorts::State::Available, pBoard.get(),
                               simulator::DescriptionOf(facts));
    CProgrammerChoice choice;
    choice.kind = ProgrammerKind::Bootloader;
    choice.strPort = facts.pszPort;
    choice.nBaud = facts.nBaud;
    const Run run = RunAuto(pc.machine, pc.device, choice, image, true);
    Row row{std::string("bootloader, ") + facts.pszBoard, pszImage, run.bOk, run.dUs,
            BootloaderLeast(facts, *pBoard, image)};
    return row;
}

CMemoryImage Blink()
{
    std::ifstream file(kBlinkPath, std::ios::binary);
    CMemoryImage image;
    std::size_t n = 0;
    for (auto it = std::istreambuf_iterator<char>(file); it != std::istreambuf_iterator<char>(); ++it)
        image.Set(n++, static_cast<BYTE>(*it));
    return image;
}

CMemoryImage RandomImage(UINT nBytes)
{
    std::mt19937 random(7);
    CMemoryImage image;
    for (UINT n = 0; n < nBytes; ++n)
        image.Set(n, static_cast<BYTE>(random() % 255));  // never 0xFF: every page is written
    return image;
}

void Print(const Row& row)
{
    const double dLeast = row.least.dLinkUs + row.least.dWaitsUs;
    std::printf("| %-34s | %-24s | %-4s | %10.3f | %10.3f | %9.3f | %5.2f | %s |\n", row.strProgrammer.c_str(),
                row.strImage.c_str(), row.bOk ? "ok" : "FAIL", row.dUs / 1e6, dLeast / 1e6, row.least.dWaitsUs / 1e6,
                row.dUs / dLeast, row.least.pszBound);
}

void PrintSkip(const char* pszProgrammer, const char* pszImage, const char* pszWhy)
{
    std::printf("| %-34s | %-24s | -    |          - |          - |         - |     - | %s |\n", pszProgrammer,
                pszImage, pszWhy);
}

}  // namespace

int main()
{
    std::printf("| programmer | image | | time s | least s | of it waits s | ratio | bound not Quorix's |\n");
    std::printf("| --- | --- | --- | ---: | ---: | ---: | ---: | --- |\n");
    const PartInfo& uno = *FindPartByName("ATmega328P");
    const CMemoryImage blink = Blink();
    for (Isp isp : {Isp::Parallel, Isp::SerialCable, Isp::Usbasp, Isp::Usbtiny, Isp::Sketch, Isp::Mk2, Isp::Stk500}) {
        Print(MeasureIsp(isp, uno, "blink, ATmega328P", blink));
        for (const char* pszPart : {"ATtiny2313", "ATmega328P", "ATmega2560"}) {
            const PartInfo& part = *FindPartByName(pszPart);
            Print(MeasureIsp(isp, part, (std::string("full, ") + pszPart).c_str(), RandomImage(part.FlashBytes())));
        }
    }
    for (const simulator::ArduinoBoardFacts& facts : simulator::ArduinoBoards()) {
        const std::string strPart = facts.pszPart;
        if (strPart != "ATmega328P" && strPart != "ATmega2560")
            continue;
        if (std::string(facts.pszBoard).find("Uno") == std::string::npos && strPart == "ATmega328P")
            continue;
        Print(MeasureBootloader(facts, ("blink, " + strPart).c_str(), blink));
        Print(MeasureBootloader(facts, ("sketch space, " + strPart).c_str(), RandomImage(facts.nCodeAt)));
    }
    PrintSkip("bootloader", "full, ATtiny2313", "no board carries one");
    return 0;
}
