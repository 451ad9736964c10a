// The programming core on the simulated machine, without a window or Qt:
// LPT1 (0x378, ECP) with the target device on its cable, LPT2 (0x278,
// standard) with nothing on it, a virtual clock, a port object opened on
// LPT1, the two delay factors, the link, a sink that records everything the
// operations report, the device programmer and an image buffer.
#pragma once

#include "CableLines.h"
#include "DeviceProgrammer.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "ProgressSink.h"
#include "SimulatedMachine.h"
#include "TargetDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The simulated chip of a part of the programmer's table: the simulator's
// own row of the same name, never the programmer's.
inline const simulator::ChipFacts& ChipOf(const PartInfo& part)
{
    const simulator::ChipFacts* pChip = simulator::FindChipByName(part.pszName);
    if (pChip == nullptr)
        throw std::logic_error(std::string("no simulated chip is an ") + part.pszName);
    return *pChip;
}

// Everything the operations report, as a window would show it: the status
// texts in the order they appeared (a text set again unchanged is no new
// text on the screen), the bar's range, step and position (StepIt moves it
// by the step without stopping at the end), the messages and the calls of
// the two port hooks.
class CRecordingSink : public CProgressSink {
public:
    void SetStatus(const std::string& strText) override
    {
        if (strText != m_strStatus)
            m_statusTexts.push_back(strText);
        m_strStatus = strText;
    }
    void SetRange(short nLower, short nUpper) override
    {
        m_nLower = nLower;
        m_nUpper = nUpper;
    }
    void SetStep(int nStep) override { m_nStep = nStep; }
    void SetPos(int nPos) override { m_nPos = nPos; }
    void StepIt() override { m_nPos += m_nStep; }
    void Message(const std::string& strText) override { m_messages.push_back(strText); }
    void OpenPort() override
    {
        ++m_nOpenPortCalls;
        if (m_onOpenPort)
            m_onOpenPort();
    }
    void NoPortOpen() override { ++m_nNoPortOpenCalls; }

    // Forgets what was reported; the bar and its text stay as they are.
    void ClearRecords()
    {
        m_statusTexts.clear();
        m_messages.clear();
        m_nOpenPortCalls = 0;
        m_nNoPortOpenCalls = 0;
    }

    std::string m_strStatus;
    std::vector<std::string> m_statusTexts;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nPos = 0;
    std::vector<std::string> m_messages;
    int m_nOpenPortCalls = 0;
    int m_nNoPortOpenCalls = 0;
    // What the OpenPort hook does besides counting, as a window would open
    // the port its settings name.
    std::function<void()> m_onOpenPort;
};

// The simulated machine, installed and given its two ports before any port
// object exists: the first port object detects the ports of the machine
// installed then.
class CInstalledMachine : public platform::SimulatedMachine {
public:
    CInstalledMachine()
    {
        platform::InstallMachine(this);
        SetLptDevice(1, LptDevice::Available);
        SetLptDevice(2, LptDevice::Available);
        AddPort(kLpt1, platform::SimulatedPortKind::Ecp);
        AddPort(kLpt2, platform::SimulatedPortKind::Spp);
    }
    ~CInstalledMachine() override { platform::InstallMachine(nullptr); }
    CInstalledMachine(const CInstalledMachine&) = delete;
    CInstalledMachine& operator=(const CInstalledMachine&) = delete;
};

class CoreTestBench : public testing::Test {
protected:
    static constexpr UINT kImageSize = 3072;

    // The bit delay starts at 0 (no busy wait, which keeps the long runs
    // quick and changes nothing the device sees), the byte delay at 1.
    CoreTestBench()
        : m_device([this] { return m_machine.Microseconds(); }),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_programmer(m_link, m_sink)
    {
        m_machine.PortAt(kLpt1)->Attach(&m_device);
        m_port.Open(1);
        m_image.fill(0x00);
    }

    // The device's non-volatile memory as given, written the way the device
    // keeps it between runs so that no code under test is involved. Bytes
    // not given are erased.
    void PresetDevice(std::span<const BYTE> flash, BYTE byLockBits = 0x06, std::span<const BYTE> eeprom = {})
    {
        // A file of its own per process and test: test programs may run in parallel.
        const testing::TestInfo* pTest = testing::UnitTest::GetInstance()->current_test_info();
        std::string strName =
            "quorix-core-" + std::to_string(getpid()) + "-" + pTest->test_suite_name() + "-" + pTest->name() + ".bin";
        for (char& ch : strName)
            ch = ch == '/' ? '_' : ch;
        const std::string strPath = testing::TempDir() + strName;
        {
            std::ofstream file(strPath, std::ios::binary);
            file.write("QXTD", 4);
            for (int n = 0; n < simulator::TargetDevice::kFlashBytes; ++n)
                file.put(static_cast<char>(n < static_cast<int>(flash.size()) ? flash[n] : 0xFF));
            file.put(static_cast<char>(byLockBits));
            for (int n = 0; n < simulator::TargetDevice::kEepromBytes; ++n)
                file.put(static_cast<char>(n < static_cast<int>(eeprom.size()) ? eeprom[n] : 0xFF));
        }
        const bool bLoaded = m_device.Load(strPath);
        std::remove(strPath.c_str());
        ASSERT_TRUE(bLoaded);
    }

    // An image of the given end index with bytes that differ from their
    // neighbours and from the erased value.
    void LoadImage(UINT nLastAddress, BYTE bySeed = 0x11)
    {
        for (UINT n = 0; n < kImageSize; ++n)
            m_image[n] = n <= nLastAddress ? static_cast<BYTE>(bySeed + 7 * n) : 0x00;
        m_nLastAddress = nLastAddress;
    }

    // Image indices 0 to the end index, rounded up to whole words.
    std::vector<BYTE> ImageBytes() const
    {
        const UINT nCount = (m_nLastAddress / 2 + 1) * 2;
        return {m_image.begin(), m_image.begin() + nCount};
    }

    std::vector<BYTE> DeviceBytes(size_t nCount) const
    {
        return {m_device.Flash().begin(), m_device.Flash().begin() + static_cast<std::ptrdiff_t>(nCount)};
    }

    void StartRecording()
    {
        m_machine.ClearAccesses();
        m_machine.ClearSleeps();
        m_machine.RecordAccesses(true);
        m_sink.ClearRecords();
    }

    DecodedLines Lines(WORD nBase = kLpt1) const { return DecodeLines(m_machine.Accesses(), nBase); }

    // The pin levels a register of a port holds.
    BYTE Pins(CableRegister reg, WORD nBase = kLpt1)
    {
        platform::SimulatedPort* pPort = m_machine.PortAt(nBase);
        return PinsFromRegister(reg, reg == CableRegister::Data ? pPort->DataLatch() : pPort->ControlLatch());
    }

    DrivenPins Driven(WORD nBase = kLpt1)
    {
        return {Pins(CableRegister::Data, nBase), Pins(CableRegister::Control, nBase)};
    }

    // The device left running: RESET, SCK and MOSI all high.
    bool Released(WORD nBase = kLpt1)
    {
        const DrivenPins pins = Driven(nBase);
        return pins.High(kProgrammingCable.sck) && pins.High(kProgrammingCable.reset) &&
               pins.High(kProgrammingCable.mosi);
    }

    // The numbers of the recorded texts "<strPrefix> N%", in order.
    std::vector<int> Percentages(const std::string& strPrefix) const
    {
        std::vector<int> percentages;
        for (const std::string& strText : m_sink.m_statusTexts) {
            if (strText.size() > strPrefix.size() + 1 && strText.starts_with(strPrefix + " ") && strText.ends_with("%"))
                percentages.push_back(std::stoi(strText.substr(strPrefix.size() + 1)));
        }
        return percentages;
    }

    void ExpectBar(int nUpper, int nPos) const
    {
        EXPECT_EQ(m_sink.m_nLower, 0);
        EXPECT_EQ(m_sink.m_nUpper, nUpper);
        EXPECT_EQ(m_sink.m_nPos, nPos);
    }

    void ExpectOnlyMessage(const std::string& strText) const
    {
        EXPECT_EQ(m_sink.m_messages, std::vector<std::string>{strText});
    }

    const std::string& Status() const { return m_sink.m_strStatus; }

    CInstalledMachine m_machine;
    simulator::TargetDevice m_device;
    CParallelPort m_port;
    UINT m_nDelayBit = 0;
    UINT m_nDelayByte = 1;
    CProgrammingLink m_link;
    CRecordingSink m_sink;
    CDeviceProgrammer m_programmer;
    std::array<BYTE, kImageSize> m_image{};
    UINT m_nLastAddress = 0;
};
