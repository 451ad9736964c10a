#include "SimulatedBench.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <pwd.h>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::array<WORD, SimulatedBench::kPorts> kBases = {0x378, 0x278, 0x3BC};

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
    const auto Whole = [](std::string_view text, auto& nNumber) {
        const auto [pEnd, error] = std::from_chars(text.data(), text.data() + text.size(), nNumber);
        return !text.empty() && error == std::errc() && pEnd == text.data() + text.size() && nNumber != 0;
    };
    if (nColon == std::string_view::npos || !Whole(value.substr(0, nColon), dwMilliseconds) ||
        !Whole(value.substr(nColon + 1), nAccesses))
        throw std::runtime_error(std::string(kStallVariable) + "=" + std::string(value) +
                                 ": give MS:N, a stall of MS milliseconds at every Nth access of each port");
}

constexpr const char* kProgrammerFaultVariable = "QUORIX_SIMULATED_PROGRAMMER_FAULT";

// The number after "NAME:" in base nBase; false when the text is not that.
bool FaultNumber(std::string_view value, std::string_view name, int nBase, unsigned& nNumber)
{
    if (!value.starts_with(name) || value.size() <= name.size())
        return false;
    const std::string_view number = value.substr(name.size());
    const auto [pEnd, error] = std::from_chars(number.data(), number.data() + number.size(), nNumber, nBase);
    return error == std::errc() && pEnd == number.data() + number.size();
}

// Lets both STK500 v2 programmers down as the variable says.
void ApplyProgrammerFault(std::string_view value, platform::SimulatedMachine& machine, int nUsbAddress,
                          simulator::SimulatedAvrispMk2& avrispMk2, simulator::SimulatedStk500v2Serial& stk500v2)
{
    unsigned nNumber = 0;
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

}  // namespace

SimulatedBench::SimulatedBench(const std::string& strStateFile, const simulator::ChipFacts& chip, bool bParallelPorts)
{
    m_machine.UseRealClock();
    if (const char* pszStall = std::getenv(kStallVariable); pszStall != nullptr) {
        DWORD dwMilliseconds = 0;
        std::uint64_t nAccesses = 0;
        ParseStall(pszStall, dwMilliseconds, nAccesses);
        m_machine.StallEvery(nAccesses, dwMilliseconds);
    }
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
    m_pArduino = std::make_unique<simulator::ArduinoIspBoard>(Device(1));
    m_machine.SerialBus().Add(kArduinoPort, platform::SimulatedSerialPorts::State::Available, m_pArduino.get());
    m_pSerialCable = std::make_unique<simulator::SimulatedSerialCable>(*FindCable("ponyser"), Device(1));
    m_machine.SerialBus().Add(kSerialCablePort, platform::SimulatedSerialPorts::State::Available, m_pSerialCable.get());
    m_pAvrispMk2Socket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                           ProgrammerStateFileOf(strStateFile, "avrispmkii"), chip);
    m_pAvrispMk2 = std::make_unique<simulator::SimulatedAvrispMk2>(m_machine, m_pAvrispMk2Socket->Device());
    const int nAvrispMk2Address = m_machine.UsbPorts().Plug(*m_pAvrispMk2);
    m_pStk500v2Socket = std::make_unique<SimulatedSocket>(m_machine, SimulatedSocket::kNoPort,
                                                          ProgrammerStateFileOf(strStateFile, "stk500v2"), chip);
    m_pStk500v2 = std::make_unique<simulator::SimulatedStk500v2Serial>(m_machine, m_pStk500v2Socket->Device());
    m_machine.SerialBus().Add(kStk500v2Port, platform::SimulatedSerialPorts::State::Available, m_pStk500v2.get());
    if (const char* pszFault = std::getenv(kProgrammerFaultVariable); pszFault != nullptr)
        ApplyProgrammerFault(pszFault, m_machine, nAvrispMk2Address, *m_pAvrispMk2, *m_pStk500v2);
}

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
    firmware.missing = faults.missing;
    m_pUsbtiny = std::make_unique<simulator::SimulatedUsbtiny>(m_machine, m_pUsbtinySocket->Device(), firmware);
    if (faults.bAbsent)
        return;
    const int nAddress = m_machine.UsbPorts().Plug(*m_pUsbtiny);
    m_machine.UsbPorts().SetAccessDenied(nAddress, faults.bDenied);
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
    for (const auto& pSocket : m_sockets)
        pSocket->Flush();
    m_pStickSocket->Flush();
    m_pUsbtinySocket->Flush();
    m_pAvrispMk2Socket->Flush();
    m_pStk500v2Socket->Flush();
}

std::string SimulatedBench::TakeSaveError()
{
    std::string strErrors;
    for (const auto& pSocket : m_sockets) {
        if (const std::string strError = pSocket->TakeSaveError(); !strError.empty())
            strErrors += (strErrors.empty() ? "" : "; ") + strError;
    }
    for (SimulatedSocket* pSocket :
         {m_pStickSocket.get(), m_pUsbtinySocket.get(), m_pAvrispMk2Socket.get(), m_pStk500v2Socket.get()}) {
        if (const std::string strError = pSocket->TakeSaveError(); !strError.empty())
            strErrors += (strErrors.empty() ? "" : "; ") + strError;
    }
    return strErrors;
}

void SimulatedBench::SetOnSaveError(const std::function<void()>& onError)
{
    for (const auto& pSocket : m_sockets)
        pSocket->SetOnSaveError(onError);
    m_pStickSocket->SetOnSaveError(onError);
    m_pUsbtinySocket->SetOnSaveError(onError);
    m_pAvrispMk2Socket->SetOnSaveError(onError);
    m_pStk500v2Socket->SetOnSaveError(onError);
}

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

std::string SimulatedBench::DefaultStateFile(const simulator::ChipFacts& chip)
{
    std::filesystem::path directory;
    if (const char* pszDataHome = std::getenv("XDG_DATA_HOME"); pszDataHome != nullptr && pszDataHome[0] == '/')
        directory = pszDataHome;
    else
        directory = std::filesystem::path(HomeDirectory()) / ".local/share";
    const std::string strName =
        &chip == &simulator::DesignChip() ? "simulated-device.bin" : "simulated-" + std::string(chip.pszName) + ".bin";
    return (directory / "quorix" / strName).string();
}
