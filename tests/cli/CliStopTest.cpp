// quorix-cli stopped by a signal at a chosen point of a command: what it
// says is left on the chip. A read has written nothing; write-fuses names
// the fuse bytes it wrote, the one under way and those it never reached.
// Each run forks, as the stop signal is noted once per process.
#include "CliSession.h"
#include "SimulatedMachine.h"
#include "StopSignals.h"
#include "TargetDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

constexpr WORD kLpt1 = 0x378;

// The chip on the cable, and SIGINT raised once the PC has changed its
// lines a number of times: a Ctrl-C in the middle of a command.
class CInterruptingDevice : public platform::CableDevice {
public:
    explicit CInterruptingDevice(simulator::TargetDevice& device) : m_device(device) {}

    void InterruptAfter(long nChanges) { m_nLeft = nChanges; }

    void OnOutputsChanged(const platform::ConnectorOutputs& outputs) override
    {
        m_device.OnOutputsChanged(outputs);
        if (m_nLeft > 0 && --m_nLeft == 0)
            std::raise(SIGINT);
    }
    BYTE StatusPins() override { return m_device.StatusPins(); }

private:
    simulator::TargetDevice& m_device;
    long m_nLeft = 0;
};

class CliStopTest : public testing::Test {
protected:
    explicit CliStopTest(const simulator::ChipFacts& chip = simulator::DesignChip())
        : m_device([this] { return m_machine.Microseconds(); }, chip), m_cable(m_device)
    {
        platform::InstallMachine(&m_machine);
        m_machine.SetLptDevice(1, platform::SimulatedMachine::LptDevice::Available);
        m_machine.AddPort(kLpt1, platform::SimulatedPortKind::Ecp).Attach(&m_cable);
    }

    ~CliStopTest() override { platform::InstallMachine(nullptr); }

    // Runs "quorix-cli ARGS" with its stop signals caught, prints what it
    // printed to standard error and exits with its status: for a forked
    // child only.
    [[noreturn]] static void RunAndExit(std::vector<const char*> argv)
    {
        argv.insert(argv.begin(), "quorix-cli");
        CCliOptions options;
        std::string strError;
        if (options.Parse(static_cast<int>(argv.size()), argv.data(), strError) != CCliOptions::Outcome::Run)
            std::_Exit(kExitUsage);
        CatchStopSignals();
        CCliSession session(options, {"1", 1, 1}, stderr, stderr);
        const int nExit = session.Run();
        std::fflush(stderr);
        std::_Exit(nExit);
    }

    platform::SimulatedMachine m_machine;
    simulator::TargetDevice m_device;
    CInterruptingDevice m_cable;
};

TEST_F(CliStopTest, ReadStoppedSaysNothingWasWritten)
{
    // Well past the signature, far from the end of 2 KB of flash.
    m_cable.InterruptAfter(20000);
    EXPECT_EXIT(RunAndExit({"read", "/nonexistent/never-written.hex"}), testing::ExitedWithCode(130),
                AllOf(HasSubstr("quorix-cli: stopped by SIGINT during Read Flash"),
                      HasSubstr(": the chip is powered down; nothing was written to it\n"),
                      Not(HasSubstr("partly programmed"))));
}

class CliFuseStopTest : public CliStopTest {
protected:
    CliFuseStopTest() : CliStopTest(*simulator::FindChipByName("ATmega328P")) {}
};

TEST_F(CliFuseStopTest, WriteFusesStoppedNamesWhatWasWrittenAndWhatWasNot)
{
    int nWrites = 0;
    // The second fuse write has gone out when the signal comes.
    m_device.SetOnMemoryChanged([&nWrites] {
        if (++nWrites == 2)
            std::raise(SIGINT);
    });
    EXPECT_EXIT(RunAndExit({"write-fuses", "low=0xE2", "high=0xD9", "ext=0xFD"}), testing::ExitedWithCode(130),
                HasSubstr("quorix-cli: stopped by SIGINT during Write high fuse: the chip is powered down; low fuse "
                          "written and read back, high fuse being written (it may not have taken), extended fuse not "
                          "written\n"));
}

}  // namespace
