// The fixture the simulated chip's tests share: a design-part chip on the
// programming cable of a simulated port, powered up, with helpers that
// write and wait the way the programmer does.
#pragma once

#include "ProgrammingCable.h"
#include "TargetDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

inline constexpr BYTE kReadLow = 0x20;
inline constexpr BYTE kReadHigh = 0x28;
inline constexpr BYTE kWriteLow = 0x40;
inline constexpr BYTE kWriteHigh = 0x48;
inline constexpr ProgrammingCable::Bytes kLock1 = {0xAC, 0xE4, 0x00, 0x00};
inline constexpr ProgrammingCable::Bytes kLock2 = {0xAC, 0xE0, 0x00, 0x00};

class TargetDeviceTest : public testing::Test {
protected:
    explicit TargetDeviceTest(platform::SimulatedPortKind kind = platform::SimulatedPortKind::Ecp)
    {
        m_machine.AddPort(ProgrammingCable::kBase, kind).Attach(&m_device);
        m_cable.PowerUp();
    }

    // The chip that echoes every byte it has no other answer for: what the
    // tests of that echo need; the data sheets promise less (ChipLatitude).
    void UseEchoingChip()
    {
        m_device.SetLatitude({simulator::OpenBits::Echo, simulator::OpenBits::Echo, 1});
        m_cable.PowerDown();
        m_cable.PowerUp();
    }

    void EnterProgramming()
    {
        m_cable.PowerUp();
        ASSERT_EQ(m_cable.Enable()[2], 0x53);
    }

    // Writes and waits for the write to finish.
    void Program(BYTE byOpcode, WORD nWord, BYTE byData)
    {
        m_cable.Write(byOpcode, nWord, byData);
        m_machine.Sleep(simulator::TargetDevice::kDefaultWriteTime);
    }

    // Writes an EEPROM byte and waits for the write to finish.
    void ProgramEeprom(BYTE byAddress, BYTE byData)
    {
        m_cable.WriteEeprom(byAddress, byData);
        m_machine.Sleep(simulator::TargetDevice::kDefaultWriteTime);
    }

    BYTE FlashAt(int nIndex) const { return m_device.Flash()[static_cast<std::size_t>(nIndex)]; }
    BYTE EepromAt(int nIndex) const { return m_device.Eeprom()[static_cast<std::size_t>(nIndex)]; }

    bool AllErased() const
    {
        const auto erased = [](BYTE byValue) { return byValue == 0xFF; };
        return std::ranges::all_of(m_device.Flash(), erased) && std::ranges::all_of(m_device.Eeprom(), erased);
    }

    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device{[this] { return m_machine.Microseconds(); }};
    ProgrammingCable m_cable{m_machine};
};
