// A fresh simulated machine, installed for the length of one test.
#pragma once

#include "SimulatedMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

class SimulatedMachineTest : public testing::Test {
protected:
    SimulatedMachineTest() { platform::InstallMachine(&m_machine); }
    ~SimulatedMachineTest() override { platform::InstallMachine(nullptr); }

    platform::SimulatedMachine m_machine;
};
