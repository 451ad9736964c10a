// The simulated PC with one Arduino board on its serial port, its chip as
// the maker leaves it (bootloader, fuses, lock bits), and the core on it:
// a session through the bootloader as quorix-cli runs one, on a virtual
// clock, with the board's faults and latitudes within reach.
#pragma once

#include "ArduinoBoards.h"
#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "MegaBootloaderCode.h"
#include "PartFixtures.h"
#include "ProgrammerChoice.h"
#include "Stk500v1BootloaderCode.h"

#include <memory>
#include <string>
#include <vector>

class CBootloaderBench {
public:
    explicit CBootloaderBench(const char* pszPort)
        : m_facts(simulator::ArduinoBoardAt(pszPort)),
          m_device([this] { return m_machine.Microseconds(); }, *simulator::FindChipByName(m_facts.pszPart))
    {
        simulator::BurnBootloader(m_device, m_facts);
        m_pBoard = simulator::MakeArduinoBoard(m_machine, m_device, m_facts);
        m_machine.SerialBus().Add(m_facts.pszPort, platform::SimulatedSerialPorts::State::Available, m_pBoard.get(),
                                  simulator::DescriptionOf(m_facts));
    }

    // The part as the programmer's table has it.
    const PartInfo& Part() const { return *FindPartByName(m_facts.pszPart); }
    simulator::BootloaderBoard& Board() { return *m_pBoard; }
    simulator::Stk500v1BootloaderCode* Stk500v1()
    {
        return dynamic_cast<simulator::Stk500v1BootloaderCode*>(&Board().Code());
    }
    simulator::MegaBootloaderCode* Mega() { return dynamic_cast<simulator::MegaBootloaderCode*>(&Board().Code()); }

    // Opens the bootloader as the terminal tool does; nBaud 0: each rate.
    std::unique_ptr<CConnection> Open(unsigned nBaud = 0) const
    {
        CProgrammerChoice choice;
        choice.kind = ProgrammerKind::Bootloader;
        choice.strPort = m_facts.pszPort;
        choice.nBaud = nBaud;
        return OpenProgrammer(choice);
    }

    // The flash as the maker left it with these bytes written from 0.
    std::vector<BYTE> FlashWith(const std::vector<BYTE>& bytes) const
    {
        std::vector<BYTE> flash(Part().FlashBytes(), 0xFF);
        std::copy(bytes.begin(), bytes.end(), flash.begin());
        const std::vector<BYTE> code = simulator::BootloaderCodeBytes(m_facts);
        std::copy(code.begin(), code.end(), flash.begin() + m_facts.nCodeAt);
        return flash;
    }

    // The avr-gcc build of the board's part.
    std::vector<BYTE> Build() const { return FixtureBytes(FixtureFileOf(Part())); }

    const simulator::ArduinoBoardFacts& m_facts;
    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    // After the chip: its thread stops before the chip goes.
    std::unique_ptr<simulator::BootloaderBoard> m_pBoard;
    CRecordingSink m_sink;
};

// Auto as quorix-cli runs it (through a bootloader: the blank check outside
// the image, pages not blank written erased, then program and verify).
inline bool RunAuto(CChipSession& session, CChipOperations& operations, const CMemoryImage& image)
{
    return session.Start() == CChipSession::Outcome::Ready && operations.Auto(image);
}
