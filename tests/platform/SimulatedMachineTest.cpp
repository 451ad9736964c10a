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

TEST(SimulatedMachineTest, AWaitGivenByItsEndEndsThereAndNeverBefore)
{
    // On the virtual clock the wait moves the clock to its end, and an end
    // already past moves it not at all: a phase is not lengthened by the
    // time it took to ask for it.
    SimulatedMachine machine;
    machine.DelayUntilNanoseconds(1500);
    EXPECT_EQ(machine.Nanoseconds(), 1500u);
    machine.DelayUntilNanoseconds(1000);
    EXPECT_EQ(machine.Nanoseconds(), 1500u);
    machine.DelayMicroseconds(1);
    EXPECT_EQ(machine.Nanoseconds(), 2500u);

    // In real time it returns no earlier than its end.
    SimulatedMachine real;
    real.UseRealClock();
    const std::uint64_t nEnd = real.Nanoseconds() + 200000;
    real.DelayUntilNanoseconds(nEnd);
    EXPECT_GE(real.Nanoseconds(), nEnd);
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

// A preemption: each port counts its own accesses, and the clock moves on
// only after the access that falls due, without a sleep of the program's.
TEST(SimulatedMachineTest, StallFollowsEveryNthAccessOfEachPort)
{
    SimulatedMachine machine;
    machine.AddPort(0x378, platform::SimulatedPortKind::Spp);
    machine.AddPort(0x278, platform::SimulatedPortKind::Spp);
    machine.StallEvery(3, 120);
    const auto Access = [&machine](WORD nBase, int nTimes) {
        for (int n = 0; n < nTimes; ++n)
            machine.PortOut(nBase, 0x01);
    };
    Access(0x378, 2);
    Access(0x278, 2);
    EXPECT_EQ(machine.Now(), 0u) << "four accesses, but two of each port";
    machine.PortIn(0x37A);
    EXPECT_EQ(machine.Now(), 120u);
    EXPECT_EQ(machine.StallCount(), 1u);
    Access(0x278, 1);
    Access(0x378, 3);
    EXPECT_EQ(machine.Now(), 360u);
    EXPECT_EQ(machine.StallCount(), 3u);
    machine.PortIn(0x3BC);
    machine.PortIn(0x3BC);
    machine.PortIn(0x3BC);
    EXPECT_EQ(machine.StallCount(), 3u) << "an address no adapter decodes is no port's access";
    EXPECT_TRUE(machine.Sleeps().empty());
}
