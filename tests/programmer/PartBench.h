// The simulated PC with one part of the table in LPT1's socket, or on the
// header of the USBasp plugged in, and the core on it, for the tests that
// run each part as the terminal tool and the window do.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "CoreTestBench.h"
#include "ProgrammerChoice.h"
#include "SimulatedUsbasp.h"

#include <memory>
#include <vector>

class PartBench {
public:
    explicit PartBench(const PartInfo& part, ProgrammerKind kind = ProgrammerKind::Cable)
        : m_device([this] { return m_machine.Microseconds(); }, part),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_stick(m_machine, m_device)
    {
        m_device.SetSckClock([this] { return m_machine.Nanoseconds(); });
        m_port.Open(1);
        if (kind == ProgrammerKind::Cable) {
            m_machine.PortAt(kLpt1)->Attach(&m_device);
            return;
        }
        m_nStickAddress = m_machine.UsbPorts().Plug(m_stick);
        CProgrammerChoice choice;
        choice.kind = kind;
        choice.strPort = "usb";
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

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    CParallelPort m_port;
    UINT m_nDelayBit = 0;
    UINT m_nDelayByte = 1;
    CProgrammingLink m_link;
    simulator::SimulatedUsbasp m_stick;
    int m_nStickAddress = 0;
    std::unique_ptr<CConnection> m_pConnection;
    CRecordingSink m_sink;
};
