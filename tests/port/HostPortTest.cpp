// The port layer on the Linux host against a fake kernel: which port each
// LPTn is, where its registers lie, and what the user reads when a port
// cannot be used.
#include "Errors.h"
#include "FakeKernel.h"
#include "HostMachine.h"
#include "ParallelPort.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// Owns the host machine, which in turn owns the fake kernel, so m_pKernel is a borrowed pointer
// that goes stale at the next Install(). The destructor takes the machine out of the platform
// layer before the members are destroyed, so the layer is not left pointing at a dead machine.
class HostPortTest : public testing::Test {
protected:
    HostPortTest() { Install(); }
    ~HostPortTest() override { platform::InstallMachine(nullptr); }

    // A fresh kernel and machine, so that each row of a table starts clean.
    FakeKernel& Install()
    {
        auto pKernel = std::make_unique<FakeKernel>();
        m_pKernel = pKernel.get();
        // Assigning here destroys the previous machine and its kernel, so a FakeKernel& from an
        // earlier call dangles, and nothing may use the platform layer until the next line
        // installs the new machine.
        m_pMachine = std::make_unique<platform::HostMachine>(std::move(pKernel));
        platform::InstallMachine(m_pMachine.get());
        return *m_pKernel;
    }

    // Keeps the zeros of numbers without a usable port, so that entry n-1 stays LPTn: {0, 0x378}
    // means no LPT1 and LPT2 at 0x378.
    static std::vector<WORD> TableBases()
    {
        std::vector<WORD> bases;
        for (const CParallelPortInfo& info : CParallelPort::GetPorts())
            bases.push_back(info.m_nBaseAddress);
        return bases;
    }

    // Hands back the exception by value so that a test can check code and text after the catch. If
    // the port opens after all, it records a failure without stopping and returns an exception
    // with error 0.
    static CParallelException OpenError(CParallelPort& port, int nPort)
    {
        try {
            port.Open(nPort);
        } catch (const CParallelException& e) {
            return e;
        }
        ADD_FAILURE() << "LPT" << nPort << " opened";
        return CParallelException(0);
    }

    // Works as OpenError does, but the throw comes from the constructor, where the ports are set
    // up.
    static CParallelException SetUpError()
    {
        try {
            CParallelPort port;
        } catch (const CParallelException& e) {
            return e;
        }
        ADD_FAILURE() << "set-up succeeded";
        return CParallelException(0);
    }

    FakeKernel* m_pKernel = nullptr;
    std::unique_ptr<platform::HostMachine> m_pMachine;
};

}  // namespace

// Each row: the ports the kernel has and the table that must come of them;
// every LPTn with a port must claim its own device and reach its registers.
TEST_F(HostPortTest, EachLptIsTheKernelsPortOfTheSameNumber)
{
    struct Case {
        const char* pszSetUp;
        std::function<void(FakeKernel&)> arrange;
        std::vector<WORD> bases;  // LPTn is entry n-1; 0: no port
        // Runs parallel to bases and is indexed with it, so both lists need the same length.
        std::vector<int> types;
    };
    const Case cases[] = {
        {"PCIe card as parport0", [](FakeKernel& k) { k.AddPort(0, 0xd010); }, {0xd010}, {PortTypePS2}},
        {"card and motherboard port",
         [](FakeKernel& k) {
             k.AddPort(0, 0xd010);
             k.AddPort(1, 0x378).bBidirectional = false;
         },
         {0xd010, 0x378},
         {PortTypePS2, PortTypeSPP}},
        {"two cards at non-legacy bases",
         [](FakeKernel& k) {
             k.AddPort(0, 0xe010);
             k.AddPort(1, 0x3010);
         },
         {0xe010, 0x3010},
         {PortTypePS2, PortTypePS2}},
        {"parport1 without parport0",
         [](FakeKernel& k) { k.AddPort(1, 0x378); },
         {0, 0x378},
         {PortTypeNone, PortTypePS2}},
        {"parport0 whose base cannot be read",
         [](FakeKernel& k) {
             // The kernel still has the port but gives no base for it. Its entry becomes 0 and is
             // not dropped, so 0x278 remains LPT2.
             k.AddPort(0, 0xd010).strBaseAddr.reset();
             k.AddPort(1, 0x278);
         },
         {0, 0x278},
         {PortTypeNone, PortTypePS2}},
        {"printer driver loaded, idle",
         [](FakeKernel& k) {
             k.AddPort(0, 0x378);
             k.LoadPrinterDriver();
         },
         {0x378},
         {PortTypePS2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSetUp);
        FakeKernel& kernel = Install();
        c.arrange(kernel);
        // Built after arrange(), since construction fills the table from what the kernel has at
        // that moment.
        CParallelPort port;
        EXPECT_THAT(TableBases(), ElementsAreArray(c.bases));
        for (size_t i = 0; i < c.bases.size(); ++i) {
            EXPECT_EQ(CParallelPort::GetPorts()[i].m_nType, c.types[i]);
            if (c.bases[i] == 0)
                continue;
            // LPT numbers start at 1 and kernel numbers at 0: i = 1 is LPT2, whose device is
            // parport1 and whose holder is ppdev1.
            const int nPort = static_cast<int>(i) + 1;
            port.Open(nPort);
            EXPECT_EQ(kernel.m_ports[nPort - 1].strHolder, "ppdev" + std::to_string(nPort - 1));
            // A different byte per port, 0x51 for LPT1 and 0x52 for LPT2, shows up a write that
            // reaches the wrong data register.
            port.WriteData(static_cast<BYTE>(0x50 + nPort));
            EXPECT_EQ(kernel.m_ports[nPort - 1].byData, 0x50 + nPort);
            // 0x3F with bit 7 inverted is 0xBF, and the mask for the five status lines leaves
            // 0xB8.
            kernel.m_ports[nPort - 1].byStatus = 0x3F;
            EXPECT_EQ(port.ReadStatus() & 0xF8, 0xB8) << "status pins, bit 7 inverted";
            port.Close();
        }
        // Checked while port still exists, so the descriptors must have been released by set-up
        // and Close(), not by the destructor.
        EXPECT_EQ(kernel.OpenDescriptors(), 0);
    }
}

TEST_F(HostPortTest, MissingLptNamesItAndThePortsThereAre)
{
    m_pKernel->AddPort(1, 0x378);
    m_pKernel->AddPort(2, 0xd010).strBaseAddr.reset();
    // One usable port is enough for construction to succeed; the two unusable numbers surface when
    // they are opened.
    CParallelPort port;
    struct Case {
        int nPort;
        const char* pszWhy;
    };
    for (const Case& c : {Case{1, "LPT1 does not exist: /dev/parport0: not present, the kernel has no such port"},
                          Case{3,
                               "LPT3 does not exist: /dev/parport2: the kernel does not say where its registers are "
                               "(/proc/sys/dev/parport/parport2/base-addr cannot be read)"}}) {
        const CParallelException e = OpenError(port, c.nPort);
        EXPECT_EQ(e.m_dwError, platform::ERROR_FILE_NOT_FOUND);
        // The text is the system's message, a blank line, the reason for this number, and the list
        // of ports that can be used.
        EXPECT_EQ(e.GetErrorMessage(), std::string("No such file or directory\n\n") + c.pszWhy +
                                           "\nThe parallel ports of this PC:\nLPT2: /dev/parport1 at 0x378");
        EXPECT_FALSE(port.IsOpen());
    }
    EXPECT_EQ(CParallelPort::DescribePort(2), "LPT2: /dev/parport1 at 0x378");
    EXPECT_EQ(CParallelPort::DescribePort(1), "");
    EXPECT_EQ(CParallelPort::DescribePort(3), "");
}

TEST_F(HostPortTest, PortBusyAtStartUpIsClassifiedWhenItIsFreeAgain)
{
    m_pKernel->AddPort(0, 0xd010);
    m_pKernel->AddPort(1, 0x378);
    m_pKernel->LoadPrinterDriver();
    m_pKernel->Print(0, FakeKernel::kNever);
    CParallelPort port;
    EXPECT_THAT(TableBases(), ElementsAreArray({0xd010, 0x378}));
    // The base is known although the port is held, but the type stays open until the port can be
    // claimed.
    EXPECT_EQ(CParallelPort::GetPorts()[0].m_nType, PortTypeNone);

    const CParallelException e = OpenError(port, 1);
    EXPECT_EQ(e.m_dwError, platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(e.GetErrorMessage(),
              "Device or resource busy\n\n/dev/parport0: busy, held by the printer driver lp; "
              "try again when it has finished printing");
    EXPECT_EQ(m_pKernel->m_dwNow, 0u) << "reported without waiting";

    // Frees the port by hand. The next Open() claims it and fills in the type that set-up had to
    // leave at PortTypeNone.
    m_pKernel->m_ports[0].strHolder.clear();
    port.Open(1);
    EXPECT_EQ(port.GetPortInfo().m_nType, PortTypePS2);
    EXPECT_EQ(port.GetPortInfo().m_nBaseAddress, 0xd010);
}

// What the stop box says when no port can be opened at start-up: one line
// for each device tried.
TEST_F(HostPortTest, FailedSetUpSaysWhatWentWrongWithEachDevice)
{
    struct Case {
        const char* pszSetUp;
        std::function<void(FakeKernel&)> arrange;
        std::vector<std::string> lines;
    };
    // Shared start of the text for a missing node; each use adds the device path again and closes
    // the bracket.
    const std::string strNoNode = ": not present. Load the ppdev driver: sudo modprobe ppdev (if ";
    const Case cases[] = {
        {"ppdev not loaded, no parallel port driver",
         [](FakeKernel&) {},
         {"/dev/parport0" + strNoNode + "/dev/parport0 still does not appear, this PC has no such port)",
          "/dev/parport1" + strNoNode + "/dev/parport1 still does not appear, this PC has no such port)",
          "/dev/parport2" + strNoNode + "/dev/parport2 still does not appear, this PC has no such port)"}},
        {"no permission on the card, printer driver printing on the motherboard port",
         [](FakeKernel& k) {
             k.AddPort(0, 0xd010).nOpenError = EACCES;
             k.AddPort(1, 0x378);
             k.LoadPrinterDriver();
             k.Print(1, FakeKernel::kNever);
         },
         {"/dev/parport0: permission denied. Join the group lp: sudo adduser $USER lp, then log out and in again",
          "/dev/parport1: busy, held by the printer driver lp; try again when it has finished printing",
          "/dev/parport2" + strNoNode + "/dev/parport2 still does not appear, this PC has no such port)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszSetUp);
        c.arrange(Install());
        const CParallelException e = SetUpError();
        // The code is the same whatever kept the single devices from opening; the causes are told
        // apart in the text.
        EXPECT_EQ(e.m_dwError, platform::ERROR_DEV_NOT_EXIST);
        std::string strExpected = "No such device\n\nNo parallel port could be opened:";
        for (const std::string& strLine : c.lines)
            strExpected += "\n" + strLine;
        EXPECT_EQ(e.GetErrorMessage(), strExpected);
        // Install() has moved m_pKernel to this row's kernel, so this counts what the failed
        // constructor left open.
        EXPECT_EQ(m_pKernel->OpenDescriptors(), 0);
    }
}

// parport_pc lists what it found each port capable of; with that list the
// port is classified without the probes' test patterns on its data pins
// (where the cable is), and without it the probes still run.
TEST_F(HostPortTest, TheKernelsModesClassifyThePortWithoutTestPatterns)
{
    struct Case {
        // Empty means the kernel has no modes file for the port, unlike a file that lists little.
        std::optional<std::string> modes;
        int nType;
        bool bProbed;
    };
    // The most capable mode listed decides: the first row has EPP and TRISTATE as well as ECP and
    // comes out as ECP.
    const Case cases[] = {
        {"PCSPP,TRISTATE,COMPAT,EPP,ECP,DMA\n", PortTypeECP, false},
        {"PCSPP,TRISTATE,EPP\n", PortTypeEPP, false},
        {"PCSPP,TRISTATE\n", PortTypePS2, false},
        {"PCSPP\n", PortTypeSPP, false},
        {std::nullopt, PortTypePS2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes.value_or("no modes file"));
        FakeKernel& kernel = Install();
        kernel.AddPort(0, 0xd010).strModes = c.modes;
        CParallelPort port;
        port.Open(1);
        EXPECT_EQ(port.GetPortInfo().m_nType, c.nType);
        // Covers data writes from set-up and Open() together, so a test pattern in either one
        // shows.
        EXPECT_EQ(kernel.m_ports[0].nDataWrites > 0, c.bProbed);
    }
}
