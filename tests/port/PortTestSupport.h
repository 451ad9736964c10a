// Shared by the port layer tests: access to the layer's internals and a
// simulated machine with LPT devices and adapters set up per test.
#pragma once

#include "ParallelPort.h"
#include "SimulatedMachineFixture.h"

#include <algorithm>
#include <string>
#include <vector>

// Makes inherited members public so that tests can run single detection steps by base address
// without opening a port.
class CTestPort : public CParallelPort {
public:
    using CParallelPort::ClearEPPTimeout;
    using CParallelPort::DetectPort;
    using CParallelPort::IsECPPort;
    using CParallelPort::IsEPPPort;
    using CParallelPort::IsPortPresent;
    using CParallelPort::IsPS2Port;
    using CParallelPort::ReadECPMode;
    using CParallelPort::s_hDriverDll;
    using CParallelPort::s_nInstanceCount;
    using CParallelPort::ThrowParallelException;
};

class PortTest : public SimulatedMachineTest {
protected:
    // Gives LPT1 to LPTn an available device but no adapter; AddPort() supplies the registers
    // separately.
    void MakeDevices(int nCount)
    {
        for (int nPort = 1; nPort <= nCount; ++nPort)
            m_machine.SetLptDevice(nPort, platform::SimulatedMachine::LptDevice::Available);
    }

    static std::vector<WORD> TableBases()
    {
        std::vector<WORD> bases;
        for (const CParallelPortInfo& info : CParallelPort::GetPorts())
            bases.push_back(info.m_nBaseAddress);
        return bases;
    }

    // Looks at reads as well as writes, and needs RecordAccesses(true) before the accesses in
    // question.
    bool Touched(WORD nAddress) const
    {
        return std::ranges::any_of(m_machine.Accesses(), [nAddress](const platform::PortAccess& access) {
            return access.nAddress == nAddress;
        });
    }

    // Must match the trace text exactly, line end included, as the tests compare whole lines.
    static std::string ThrowLine(DWORD dwError)
    {
        return "Warning: throwing CParallelException for error " + std::to_string(dwError) + "\n";
    }
};
