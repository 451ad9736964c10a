#include "Errors.h"
#include "SimulatedMachine.h"

#include <gtest/gtest.h>

using platform::SimulatedMachine;

TEST(SimulatedMachineTest, VirtualClockAdvancesOnSleepAndOnTickStep)
{
    SimulatedMachine machine;
    EXPECT_EQ(machine.GetTickCount(), 0u);
    machine.Sleep(200);
    machine.Sleep(4);
    EXPECT_EQ(machine.GetTickCount(), 204u);
    EXPECT_EQ(machine.Sleeps(), (std::vector<DWORD>{200, 4}));

    machine.SetTickStep(3);
    EXPECT_EQ(machine.GetTickCount(), 204u);
    EXPECT_EQ(machine.GetTickCount(), 207u);
    EXPECT_EQ(machine.Now(), 210u) << "Now reads without advancing";
    EXPECT_EQ(machine.Now(), 210u);
}

TEST(SimulatedMachineTest, LptDevicesAreClaimedExclusively)
{
    SimulatedMachine machine;
    machine.SetLptDevice(1, SimulatedMachine::LptDevice::Available);
    machine.SetLptDevice(2, SimulatedMachine::LptDevice::Denied);
    const HANDLE hFirst = machine.OpenLptDevice(1);
    ASSERT_NE(hFirst, INVALID_HANDLE_VALUE);
    EXPECT_EQ(machine.OpenLptDevice(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(machine.OpenLptDevice(2), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
    EXPECT_EQ(machine.OpenLptDevice(3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(machine.CloseLptDevice(hFirst));
    EXPECT_FALSE(machine.CloseLptDevice(hFirst));
    EXPECT_NE(machine.OpenLptDevice(1), INVALID_HANDLE_VALUE);
}

TEST(SimulatedMachineTest, EmptyBusReadsFFAndAccessesAreRecorded)
{
    SimulatedMachine machine;
    machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
    machine.RecordAccesses(true);
    EXPECT_EQ(machine.PortIn(0x27B), 0xFF) << "a standard adapter does not decode +3";
    machine.PortOut(0x278, 0x33);
    EXPECT_EQ(machine.PortIn(0x278), 0x33);
    const std::vector<platform::PortAccess> expected = {
        {false, 0x27B, 0xFF}, {true, 0x278, 0x33}, {false, 0x278, 0x33}};
    EXPECT_EQ(machine.Accesses(), expected);
}
