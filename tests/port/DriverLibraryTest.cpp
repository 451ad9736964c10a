/*
 * Runs CParallelPort on a simulated machine that demands a port driver library, once with a
 * complete library, once with none and once with one that lacks an entry point. A register access
 * travels from CParallelPort into the loaded library, which calls back into the two extern "C"
 * functions here, and these count it and pass it to the current simulated machine. Comparing that
 * count with the machine's own access record shows whether an access went round the library.
 */
#include "PortTestSupport.h"

#include "Errors.h"

using testing::ElementsAre;

namespace {
int s_nDriverCalls = 0;
}

// The driver stand-in calls back into these.
extern "C" unsigned char TestDriverPortIn(unsigned int nPort)
{
    ++s_nDriverCalls;
    return platform::CurrentMachine().PortIn(static_cast<WORD>(nPort));
}

extern "C" void TestDriverPortOut(unsigned int nPort, unsigned char byValue)
{
    ++s_nDriverCalls;
    platform::CurrentMachine().PortOut(static_cast<WORD>(nPort), byValue);
}

class DriverLibraryTest : public PortTest {
protected:
    DriverLibraryTest()
    {
        // The machine needs its devices, port and recording in place before a test constructs a
        // CParallelPort, because construction already touches the registers. The counter is static
        // and outlives each fixture, so it is zeroed here.
        m_machine.SetNeedsPortDriver(true);
        MakeDevices(1);
        m_machine.AddPort(0x378, platform::SimulatedPortKind::Ecp);
        m_machine.RecordAccesses(true);
        s_nDriverCalls = 0;
    }
};

TEST_F(DriverLibraryTest, EveryAccessGoesThroughTheLoadedLibrary)
{
    m_machine.SetLibraryDirectory(DRIVER_FULL_DIR);
    {
        CParallelPort port;
        EXPECT_EQ(m_machine.LoadedLibraryCount(), 1);
        EXPECT_EQ(CParallelPort::GetPorts().size(), 1u);
        // Construction makes accesses of its own, so later counts are taken relative to this
        // value.
        const int nAfterSetUp = s_nDriverCalls;
        EXPECT_EQ(nAfterSetUp, static_cast<int>(m_machine.Accesses().size()));
        port.Open(1);
        port.WriteData(0x42);
        EXPECT_EQ(port.ReadData(), 0x42);
        // One write plus one read makes two; Open itself adds no register access.
        EXPECT_EQ(s_nDriverCalls, nAfterSetUp + 2);
    }
    EXPECT_EQ(m_machine.LoadedLibraryCount(), 0) << "the last object unloads the library";
    EXPECT_EQ(CTestPort::s_hDriverDll, nullptr);
    EXPECT_EQ(CParallelPort::GetPorts().size(), 1u) << "the table keeps its entries";
}

TEST_F(DriverLibraryTest, MissingLibraryAbortsBeforeAnyProbe)
{
    try {
        CParallelPort port;
        // FAIL returns from the test, so the checks after the catch block run only once something
        // was thrown.
        FAIL() << "construction must throw";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_FILE_NOT_FOUND);
    }
    EXPECT_THAT(
        m_machine.TraceLines(),
        ElementsAre(
            "Could not find the load the DriverLINX dll, please ensure DriverLINX driver is installed\n",
            "Running on Windows NT / Windows 2000 and the DriverLINX PORTIO driver is not installed, aborting !!\n",
            ThrowLine(platform::ERROR_FILE_NOT_FOUND)));
    EXPECT_TRUE(m_machine.Accesses().empty());
    EXPECT_EQ(m_machine.OpenDeviceCount(), 0);
}

TEST_F(DriverLibraryTest, MissingEntryPointUnloadsTheLibraryAgain)
{
    // This library loads but has no write entry point, so the failure comes after loading and the
    // library has to be released again.
    m_machine.SetLibraryDirectory(DRIVER_PARTIAL_DIR);
    try {
        CParallelPort port;
        FAIL() << "construction must throw";
    } catch (const CParallelException& e) {
        EXPECT_EQ(e.m_dwError, platform::ERROR_PROC_NOT_FOUND);
    }
    EXPECT_THAT(
        m_machine.TraceLines(),
        ElementsAre(
            "Failed to get one of the function pointer`s in the DriverLINX dll\n",
            "Running on Windows NT / Windows 2000 and the DriverLINX PORTIO driver is not installed, aborting !!\n",
            ThrowLine(platform::ERROR_PROC_NOT_FOUND)));
    EXPECT_EQ(m_machine.LoadedLibraryCount(), 0);
    EXPECT_EQ(s_nDriverCalls, 0);
}
