// The simulated PC with the chip of one part of the table in LPT1's socket,
// on the header of a USB programmer plugged in (the USBasp, the USBtinyISP
// or an AVRISP mkII), on a serial cable's far end, or on the ISP cable of a
// serial STK500 v2 programmer, and the core on it, for the tests that run
// each part as the terminal tool and the window do. The chip runs on the
// latitude the case's name chooses, or on the one given.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "LatitudeCase.h"
#include "ProgrammerChoice.h"
#include "SimulatedAvrispMk2.h"
#include "SimulatedSerialCable.h"
#include "SimulatedStk500v2Serial.h"
#include "SimulatedUsbasp.h"
#include "SimulatedUsbtiny.h"

#include <memory>
#include <string>
#include <vector>

// What the chip is reached through: LPT1's cable, the USBasp, the
// USBtinyISP, or the serial cable of that row on /dev/ttyS0.
struct BenchProgrammer {
    BenchProgrammer(ProgrammerKind kindIn = ProgrammerKind::Cable) : kind(kindIn) {}
    explicit BenchProgrammer(const char* pszSerialCableIn) : pszSerialCable(pszSerialCableIn) {}

    std::string Name() const { return pszSerialCable != nullptr ? pszSerialCable : ProgrammerKindName(kind); }

    ProgrammerKind kind = ProgrammerKind::Cable;
    const char* pszSerialCable = nullptr;
};

class PartBench {
public:
    static constexpr const char* kSerialPort = "/dev/ttyS0";
    static constexpr const char* kStk500v2Port = "/dev/ttyACM1";

    explicit PartBench(const PartInfo& part, BenchProgrammer programmer = {},
                       const simulator::ChipLatitude* pLatitude = nullptr)
        : m_latitude(pLatitude),
          m_device([this] { return m_machine.Microseconds(); }, ChipOf(part)),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_stick(m_machine, m_device),
          m_usbtiny(m_machine, m_device),
          m_serialCable(programmer.pszSerialCable != nullptr ? *FindCable(programmer.pszSerialCable) : DefaultCable(),
                        m_device)
    {
        m_device.SetLatitude(m_latitude.Latitude());
        m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
        // Whatever clocks SCK but the window's own bit on the parallel
        // cable paces its phases, so the chip misses those too short for its
        // clock; the seven-access bit's phases take no time on this PC.
        m_device.SetEnforceSckTiming(programmer.kind != ProgrammerKind::Cable || programmer.pszSerialCable != nullptr);
        m_port.Open(1);
        CProgrammerChoice choice;
        choice.kind = programmer.kind;
        choice.pDelayBit = &m_nDelayBit;
        choice.pDelayByte = &m_nDelayByte;
        if (programmer.pszSerialCable != nullptr) {
            m_machine.SerialBus().Add(kSerialPort, platform::SimulatedSerialPorts::State::Available, &m_serialCable);
            choice.cable = m_serialCable.Cable();
            choice.strPort = kSerialPort;
        } else if (programmer.kind == ProgrammerKind::Cable) {
            m_machine.PortAt(kLpt1)->Attach(&m_device);
            return;
        } else if (programmer.kind == ProgrammerKind::Usbtiny) {
            m_nUsbtinyAddress = m_machine.UsbPorts().Plug(m_usbtiny);
            choice.strPort = "usb";
        } else if (programmer.kind == ProgrammerKind::AvrispMk2) {
            m_pAvrispMk2 = std::make_unique<simulator::SimulatedAvrispMk2>(m_machine, m_device);
            m_nStickAddress = m_machine.UsbPorts().Plug(*m_pAvrispMk2);
            choice.strPort = "usb";
        } else if (programmer.kind == ProgrammerKind::Stk500v2) {
            m_pStk500v2 = std::make_unique<simulator::SimulatedStk500v2Serial>(m_machine, m_device);
            m_machine.SerialBus().Add(kStk500v2Port, platform::SimulatedSerialPorts::State::Available,
                                      m_pStk500v2.get());
            choice.strPort = kStk500v2Port;
            choice.nBaud = DefaultBaud(ProgrammerKind::Stk500v2);
        } else {
            m_nStickAddress = m_machine.UsbPorts().Plug(m_stick);
            choice.strPort = "usb";
        }
        m_pConnection = OpenProgrammer(choice);
    }

    CProgrammer& Programmer() { return m_pConnection ? m_pConnection->Programmer() : m_link; }

    // One session as quorix-cli runs it.
    bool Auto(const CMemoryImage& image)
    {
        CChipSession session(Programmer(), m_sink);
        CChipOperations operations(session, m_sink);
        return session.Start() == CChipSession::Outcome::Ready && operations.Erase() && operations.Blank(&image) &&
               operations.ProgramFlash(image) && operations.VerifyFlash(image);
    }

    std::vector<BYTE> Read(UINT nCount)
    {
        CChipSession session(Programmer(), m_sink);
        std::vector<BYTE> bytes;
        EXPECT_EQ(session.Start(), CChipSession::Outcome::Ready);
        EXPECT_TRUE(CChipOperations(session, m_sink).ReadFlash(bytes, nCount));
        return bytes;
    }

    CCaseLatitude m_latitude;
    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    CParallelPort m_port;
    UINT m_nDelayBit = 0;
    UINT m_nDelayByte = 1;
    CProgrammingLink m_link;
    simulator::SimulatedUsbasp m_stick;
    int m_nStickAddress = 0;
    simulator::SimulatedUsbtiny m_usbtiny;
    int m_nUsbtinyAddress = 0;
    simulator::SimulatedSerialCable m_serialCable;
    // Made only for their kind: each drives the chip's pins when it starts.
    std::unique_ptr<simulator::SimulatedAvrispMk2> m_pAvrispMk2;
    std::unique_ptr<simulator::SimulatedStk500v2Serial> m_pStk500v2;
    std::unique_ptr<CConnection> m_pConnection;
    CRecordingSink m_sink;
};
