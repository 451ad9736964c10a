/*
 * Builds a whole simulated workbench in its constructor and then gives access to it. Each chip
 * sits in a socket tied to a state file, each programmer or board is made on its socket's chip,
 * and the result is plugged into the machine's USB or serial bus. Environment variables are read
 * along the way and turned into stalls and faults; text that cannot be parsed throws, so no
 * half-faulty bench comes into being. Afterwards the saving calls go through one list of all the
 * sockets, while static helpers derive every chip's file from the one path given.
 */
#include "SimulatedBench.h"

#include "MegaBootloaderCode.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <pwd.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace {

// Indexed by port number less one, so LPT2 takes the second entry.
constexpr std::array<WORD, SimulatedBench::kPorts> kBases = {0x378, 0x278, 0x3BC};

// An unset or empty HOME falls through to the user's password entry, and failing that to the root
// directory, so the result is never empty on account of HOME.
std::string HomeDirectory()
{
    if (const char* pszHome = std::getenv("HOME"); pszHome != nullptr && *pszHome != '\0')
        return pszHome;
    if (const passwd* pEntry = ::getpwuid(::getuid()); pEntry != nullptr && pEntry->pw_dir != nullptr)
        return pEntry->pw_dir;
    return "/";
}

constexpr const char* kStallVariable = "QUORIX_SIMULATED_STALL";

// Both numbers of "MS:N", each a whole number from 1 up, or the error.
void ParseStall(std::string_view value, DWORD& dwMilliseconds, std::uint64_t& nAccesses)
{
    const std::size_t nColon = value.find(':');
    // Both ends are checked because from_chars stops quietly at the first character it cannot use:
    // in "1:2:3" the second number would be read as 2, but the ":3" left over rejects it. A number
    // too big for its type comes back as an error, and zero is refused here.
    const auto Whole = [](std::string_view text, auto& nNumber) {
        const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nNumber);
        return !text.empty() && error == std::errc() && pEnd == text.data() + text.size() && nNumber != 0;
    };
    // The missing colon must be tested first: the two substr calls rely on a real position.
    // "120:200000" gives 120 milliseconds and 200000 accesses.
    if (nColon == std::string_view::npos || !Whole(value.substr(0, nColon), dwMilliseconds) ||
        !Whole(value.substr(nColon + 1), nAccesses))
        throw std::runtime_error(std::string(kStallVariable) + "=" + std::string(value) +
                                 ": give MS:N, a stall of MS milliseconds at every Nth access of each port");
}

constexpr const char* kProgrammerFaultVariable = "QUORIX_SIMULATED_PROGRAMMER_FAULT";

// The number after "NAME:" in base nBase; false when the text is not that.
bool FaultNumber(std::string_view value, std::string_view name, int nBase, unsigned& nNumber)
{
    // The size test turns away a bare "unplug:" with no number after it.
    if (!value.starts_with(name) || value.size() <= name.size())
        return false;
    const std::string_view number = value.substr(name.size());
    // With base 16, "lacks:1D" gives 29. A "0x" prefix is refused, since parsing stops at the x.
    // Zero passes, unlike in ParseStall.
    const auto [pEnd, error] = std::from_chars(number.data(), number.data() + number.size(), nNumber, nBase);
    return error == std::errc() && pEnd == number.data() + number.size();
}

// Lets both STK500 v2 programmers down as the variable says.
void ApplyProgrammerFault(std::string_view value, platform::SimulatedMachine& machine, int nUsbAddress,
                          simulator::SimulatedAvrispMk2& avrispMk2, simulator::SimulatedStk500v2Serial& stk500v2)
{
    unsigned nNumber = 0;
    // Each test that fails falls through to the next, so a bad number, as in "unplug:x" or
    // "lacks:100" (256, more than a byte), ends at the error that lists the choices.
    if (FaultNumber(value, "unplug:", 10, nNumber)) {
        machine.UsbPorts().UnplugAfter(nUsbAddress, static_cast<int>(nNumber));
        stk500v2.UnplugAfter(static_cast<int>(nNumber));
    } else if (value == "denied") {
        machine.UsbPorts().SetAccessDenied(nUsbAddress, true);
    } else if (value == "no-target-power") {
        avrispMk2.Firmware().SetTargetTenths(0);
        stk500v2.Firmware().SetTargetTenths(0);
    } else if (FaultNumber(value, "lacks:", 16, nNumber) && nNumber <= 0xFF) {
        avrispMk2.Firmware().Lacks(static_cast<BYTE>(nNumber));
        stk500v2.Firmware().Lacks(static_cast<BYTE>(nNumber));
    } else if (value == "checksum") {
        stk500v2.GarbleIncoming(std::numeric_limits<int>::max());
    } else if (value == "foreign") {
        stk500v2.SetBehaviour(simulator::SimulatedStk500v2Serial::Behaviour::Foreign);
    } else {
        throw std::runtime_error(std::string(kProgrammerFaultVariable) + "=" + std::string(value) +
                                 ": give unplug:N, denied, no-target-power, lacks:ID (hex), checksum or foreign");
    }
}

constexpr const char* kBoardFaultVariable = "QUORIX_SIMULATED_BOARD_FAULT";

// Lets one board down as the fault says; false: no such fault.
bool ApplyBoardFault(std::string_view fault, simulator::BootloaderBoard& board)
{
    unsigned nNumber = 0;
    if (fault == "no-reset")
        board.SetAutoReset(false);
    else if (fault == "no-modem-lines")
        board.SetModemLines(false);
    else if (fault == "sketch-output")
        board.SetSketchOutput("Hello from the sketch\r\n");
    else if (FaultNumber(fault, "unplug:", 10, nNumber))
        board.UnplugAfter(static_cast<int>(nNumber));
    else if (fault == "modem")
        board.SetAnswersAsModem(true);
    else if (fault == "build-2011") {
        // Only the Mega's bootloader code has builds to choose from. On another board the cast
        // gives null and the fault is accepted without effect; returning false there would make
        // AddBoards reject a valid name.
        if (auto* pMega = dynamic_cast<simulator::MegaBootloaderCode*>(&board.Code()); pMega != nullptr)
            pMega->SetBuild(simulator::MegaBootloaderCode::Build::Production2011);
    } else
        return false;
    return true;
}

// What the kernel says of the other programmers' ports: the ISP sketch's
// Uno and the Pololu programmer's programming port (its first interface);
// the motherboard's UART has no USB device.
platform::SerialPortInfo UsbDescription(std::uint16_t wVendor, std::uint16_t wProduct, const char* pszProduct,
                                        const char* pszSerial, int nInterface)
{
    platform::SerialPortInfo info;
    info.wVendorId = wVendor;
    info.wProductId = wProduct;
    info.strProduct = pszProduct;
    info.strSerial = pszSerial;
    info.nInterface = nInterface;
    info.strDriver = "cdc_acm";
    return info;
}

}  // namespace

// The order matters: sockets come before whatever is built on their chips, and the programmers
// before the faults applied to them. A variable that is set but empty still counts as given for
// the stall and programmer faults, and is refused as malformed; unset it to have none.
SimulatedBench::SimulatedBench(const std::string& strStateFile, const simulator::ChipFacts& chip, bool bParallelPorts)
{
    m_machine.UseRealClock();
    if (const char* pszStall = std::getenv(kStallVariable); pszStall != nullptr) {
        DWORD dwMilliseconds = 0;
        std::uint64_t nAccesses = 0;
        ParseStall(pszStall, dwMilliseconds, nAccesses);
        m_machine.StallEvery(nAccesses, dwMilliseconds);
    }
    // Parsed before any socket is made, so a malformed value throws before a state file is opened.
    const char* pszUsbtinyFaults = std::getenv(simulator::UsbtinyBenchFaults::kVariable);
    const simulator::UsbtinyBenchFaults usbtinyFaults = pszUsbtinyFaults != nullptr
                                                            ? simulator::ParseUsbtinyBenchFaults(pszUsbtinyFaults)
                                                            : simulator::UsbtinyBenchFaults{};
    for (int nPort = 1; nPort <= kPorts; ++nPort) {
        WORD nBase = kBases[static_cast<std::size_t>(nPort - 1)];
        if (bParallelPorts) {
            m_machine.SetLptDevice(nPort, platform::SimulatedMachine::LptDevice::Available);
            m_machine.SetLptBase(nPort, nBase);
            m_machine.AddPort(nBase, nPort == 1 ? platform::SimulatedPortKind::Ecp : platform::SimulatedPortKind::Spp);
        } else {
            // The chips stay, for the programmers clipped onto them.
            nBase = SimulatedSocket::kNoPort;
        }
        m_sockets[static_cast<std::size_t>(nPort - 1)] =
            std::make_unique<SimulatedSocket>(m_machine, nBase, StateFileOf(strStateFile, nPort), chip);
    }
    m_pStickSocket =
        std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort, StickStateFileOf(strStateFile), chip);
    m_pStick = std::make_unique<simulator::SimulatedUsbasp>(m_machine, m_pStickSocket->Device());
    m_machine.UsbPorts().Plug(*m_pStick);
    PlugUsbtiny(strStateFile, chip, usbtinyFaults);
    // Shares LPT1's chip instead of having a socket of its own, so it has to come after the loop
    // that fills m_sockets.
    m_pArduino = std::make_unique<simulator::ArduinoIspBoard>(Device(1));
    // The serial number is also part of kArduinoById; change both together, or the link's name no
    // longer matches the board it leads to.
    m_machine.SerialBus().Add(kArduinoPort, platform::SimulatedSerialPorts::State::Available, m_pArduino.get(),
                              UsbDescription(0x2341, 0x0043, "Arduino Uno", "85736323838351F0D1E2", 0));
    m_machine.SerialBus().AddLink(kArduinoById, kArduinoPort);
    // A second user of LPT1's chip. The cable table must have a "ponyser" row, since the result is
    // dereferenced straight away.
    m_pSerialCable = std::make_unique<simulator::SimulatedSerialCable>(*FindCable("ponyser"), Device(1));
    m_machine.SerialBus().Add(kSerialCablePort, platform::SimulatedSerialPorts::State::Available, m_pSerialCable.get());
    m_pAvrispMk2Socket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                           ProgrammerStateFileOf(strStateFile, "avrispmkii"), chip);
    m_pAvrispMk2 = std::make_unique<simulator::SimulatedAvrispMk2>(m_machine, m_pAvrispMk2Socket->Device());
    // The bus address is kept because the unplug and denied faults name the device by it.
    const int nAvrispMk2Address = m_machine.UsbPorts().Plug(*m_pAvrispMk2);
    m_pStk500v2Socket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                          ProgrammerStateFileOf(strStateFile, "stk500v2"), chip);
    m_pStk500v2 = std::make_unique<simulator::SimulatedStk500v2Serial>(m_machine, m_pStk500v2Socket->Device());
    m_machine.SerialBus().Add(kStk500v2Port, platform::SimulatedSerialPorts::State::Available, m_pStk500v2.get(),
                              UsbDescription(0x1FFB, 0x00BB, "Pololu USB AVR Programmer v2.1", "00212478", 1));
    // Has to wait until both STK500 v2 programmers exist, as one fault may reach into each of
    // them.
    if (const char* pszFault = std::getenv(kProgrammerFaultVariable); pszFault != nullptr)
        ApplyProgrammerFault(pszFault, m_machine, nAvrispMk2Address, *m_pAvrispMk2, *m_pStk500v2);
    AddBoards(strStateFile);
}

void SimulatedBench::AddBoards(const std::string& strStateFile)
{
    for (const simulator::ArduinoBoardFacts& facts : simulator::ArduinoBoards()) {
        BoardOnBench board{&facts, nullptr, nullptr};
        // The chip is the board's own part from its facts, whatever part the bench was asked for.
        board.pSocket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                          BoardStateFileOf(strStateFile, facts),
                                                          *simulator::FindChipByName(facts.pszPart));
        // Only a chip that did not come from a file gets the bootloader. Burning it every time
        // would undo what earlier runs wrote to the chip.
        if (!board.pSocket->FromStateFile())
            simulator::BurnBootloader(board.pSocket->Device(), facts);
        board.pBoard = simulator::MakeArduinoBoard(m_machine, board.pSocket->Device(), facts);
        m_machine.SerialBus().Add(facts.pszPort, platform::SimulatedSerialPorts::State::Available, board.pBoard.get(),
                                  simulator::DescriptionOf(facts));
        // The serial bus already holds a pointer to the board. Moving the entry moves only the
        // owning pointers, so that address stays good even when the vector grows.
        m_boards.push_back(std::move(board));
    }
    const char* pszFaults = std::getenv(kBoardFaultVariable);
    // Takes one fault a turn. For "no-reset,unplug:5" the first turn finds the comma at 8 and
    // drops 9 characters; the second finds none, so the min makes the remaining 8 the whole fault
    // and leaves nothing. A trailing comma is harmless, but an empty fault before a comma is
    // refused. An unset or empty variable skips the loop.
    for (std::string_view faults = pszFaults != nullptr ? pszFaults : ""; !faults.empty();) {
        const std::size_t nComma = std::min(faults.find(','), faults.size());
        const std::string_view fault = faults.substr(0, nComma);
        faults.remove_prefix(std::min(nComma + 1, faults.size()));
        for (const BoardOnBench& board : m_boards) {
            if (!ApplyBoardFault(fault, *board.pBoard))
                throw std::runtime_error(std::string(kBoardFaultVariable) + "=" + pszFaults + ": '" +
                                         std::string(fault) +
                                         "' is none of no-reset, no-modem-lines, sketch-output, unplug:N, "
                                         "build-2011, modem");
        }
    }
}

// Compares the text of the port name, not the pointer. Only the bootloader boards are searched, so
// kArduinoPort, where the ISP sketch's board hangs, throws.
simulator::BootloaderBoard& SimulatedBench::Board(const char* pszPort)
{
    for (const BoardOnBench& board : m_boards) {
        if (std::string_view(board.pFacts->pszPort) == pszPort)
            return *board.pBoard;
    }
    throw std::invalid_argument(std::string("no simulated board on ") + pszPort);
}

simulator::TargetDevice& SimulatedBench::BoardDevice(const char* pszPort)
{
    for (const BoardOnBench& board : m_boards) {
        if (std::string_view(board.pFacts->pszPort) == pszPort)
            return board.pSocket->Device();
    }
    throw std::invalid_argument(std::string("no simulated board on ") + pszPort);
}

// The pointers are borrowed: they last as long as the bench. Flush, TakeSaveError and
// SetOnSaveError all go through this list, so a new kind of socket must be added here or its
// chip's saves go unwatched.
std::vector<SimulatedSocket*> SimulatedBench::Sockets() const
{
    std::vector<SimulatedSocket*> sockets;
    for (const auto& pSocket : m_sockets)
        sockets.push_back(pSocket.get());
    for (SimulatedSocket* pSocket :
         {m_pStickSocket.get(), m_pUsbtinySocket.get(), m_pAvrispMk2Socket.get(), m_pStk500v2Socket.get()})
        sockets.push_back(pSocket);
    for (const BoardOnBench& board : m_boards)
        sockets.push_back(board.pSocket.get());
    return sockets;
}

// The connector decides which side changes: a serial cable replaces only the one on LPT1's chip
// and leaves the parallel cables as they are, and the other way round.
void SimulatedBench::SetCable(const CableInfo& cable)
{
    if (cable.connector == CableConnector::Serial) {
        m_pSerialCable->SetCable(cable);
        return;
    }
    for (const auto& pSocket : m_sockets)
        pSocket->SetCable(cable);
}

void SimulatedBench::PlugUsbtiny(const std::string& strStateFile, const simulator::ChipFacts& chip,
                                 const simulator::UsbtinyBenchFaults& faults)
{
    m_pUsbtinySocket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                         ProgrammerStateFileOf(strStateFile, "usbtiny"), chip);
    m_pUsbtinySocket->Device().SetPowered(!faults.bUnpowered);
    simulator::UsbtinyFirmware firmware;
    // Set before the programmer is made, because the firmware description is handed to its
    // constructor.
    firmware.missing = faults.missing;
    m_pUsbtiny = std::make_unique<simulator::SimulatedUsbtiny>(m_machine, m_pUsbtinySocket->Device(), firmware);
    // An absent programmer still has its socket and chip, so UsbtinyDevice and the list of sockets
    // keep working; it is just not on the bus.
    if (faults.bAbsent)
        return;
    const int nAddress = m_machine.UsbPorts().Plug(*m_pUsbtiny);
    m_machine.UsbPorts().SetAccessDenied(nAddress, faults.bDenied);
    // The count is optional, so an unplug after 0 differs from no unplug at all.
    if (faults.nUnplugAfter)
        m_machine.UsbPorts().UnplugAfter(nAddress, *faults.nUnplugAfter);
}

void SimulatedBench::SetFaults(const simulator::Faults& faults)
{
    for (const auto& pSocket : m_sockets)
        pSocket->Device().SetFaults(faults);
    m_pStickSocket->Device().SetFaults(faults);
    m_pUsbtinySocket->Device().SetFaults(faults);
    m_pAvrispMk2Socket->Device().SetFaults(faults);
    m_pStk500v2Socket->Device().SetFaults(faults);
}

void SimulatedBench::Flush()
{
    for (SimulatedSocket* pSocket : Sockets())
        pSocket->Flush();
}

std::string SimulatedBench::TakeSaveError()
{
    std::string strErrors;
    // Goes on after the first error, so each socket's error is taken in the same call. Two errors
    // A and B come back as "A; B".
    for (SimulatedSocket* pSocket : Sockets()) {
        if (const std::string strError = pSocket->TakeSaveError(); !strError.empty())
            strErrors += (strErrors.empty() ? "" : "; ") + strError;
    }
    return strErrors;
}

// The callback takes no argument and is the same for all the sockets, so it cannot tell which chip
// failed; TakeSaveError gives the reasons.
void SimulatedBench::SetOnSaveError(const std::function<void()>& onError)
{
    for (SimulatedSocket* pSocket : Sockets())
        pSocket->SetOnSaveError(onError);
}

// With /data/chip.bin, port 1 keeps that path and port 2 gets /data/lpt2/chip.bin.
std::string SimulatedBench::StateFileOf(const std::string& strStateFile, int nPort)
{
    if (nPort == 1)
        return strStateFile;
    // A directory of its own per chip: each chip's lock is on its directory.
    const std::filesystem::path path(strStateFile);
    return (path.parent_path() / ("lpt" + std::to_string(nPort)) / path.filename()).string();
}

std::string SimulatedBench::StickStateFileOf(const std::string& strStateFile)
{
    return ProgrammerStateFileOf(strStateFile, "usbasp");
}

std::string SimulatedBench::ProgrammerStateFileOf(const std::string& strStateFile, const char* pszFolder)
{
    const std::filesystem::path path(strStateFile);
    return (path.parent_path() / pszFolder / path.filename()).string();
}

// Only the directory of strStateFile counts, not its file name: /data/a.bin and /data/b.bin lead
// to the same board files, because a board's part does not depend on the part chosen for the
// bench.
std::string SimulatedBench::BoardStateFileOf(const std::string& strStateFile, const simulator::ArduinoBoardFacts& board)
{
    const std::filesystem::path path(strStateFile);
    return (path.parent_path() / board.pszFolder / ("simulated-" + std::string(board.pszPart) + ".bin")).string();
}

std::string SimulatedBench::DefaultStateFile(const simulator::ChipFacts& chip)
{
    std::filesystem::path directory;
    // An empty value fails the test for a leading slash too, and so falls back to the home
    // directory like a relative one.
    if (const char* pszDataHome = std::getenv("XDG_DATA_HOME"); pszDataHome != nullptr && pszDataHome[0] == '/')
        directory = pszDataHome;
    else
        directory = std::filesystem::path(HomeDirectory()) / ".local/share";
    // The design's part is known by its address, not its name: a copy of its facts would get the
    // simulated-NAME.bin form, and so a different file.
    const std::string strName =
        &chip == &simulator::DesignChip() ? "simulated-device.bin" : "simulated-" + std::string(chip.pszName) + ".bin";
    return (directory / "quorix" / strName).string();
}
