// The Linux machine against a fake kernel: the ppdev ioctls and procfs reads
// it makes, and what it does with their answers, on the set-ups users have:
// a motherboard port, PCIe cards at any base, the printer driver beside us.
#include "Errors.h"
#include "FakeKernel.h"
#include "HostMachine.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

using platform::HostMachine;
using testing::HasSubstr;

namespace {

// Gives each test a HostMachine that talks to a FakeKernel, so ioctls, procfs reads and time are
// all under the test's control.
class HostMachineTest : public testing::Test {
protected:
    HostMachineTest()
    {
        // The raw pointer has to be taken before the move, which leaves pKernel null.
        auto pKernel = std::make_unique<FakeKernel>();
        m_pKernel = pKernel.get();
        m_pMachine = std::make_unique<HostMachine>(std::move(pKernel));
    }

    // Not owned: the fake belongs to m_pMachine, and this pointer is valid as long as that machine
    // lives.
    FakeKernel* m_pKernel;
    std::unique_ptr<HostMachine> m_pMachine;
};

constexpr FakeKernel::ExclusiveRefusal kRefusals[] = {FakeKernel::ExclusiveRefusal::AtExcl,
                                                      FakeKernel::ExclusiveRefusal::AtFirstClaim};

}  // namespace

TEST_F(HostMachineTest, OpenClaimsExclusivelyWhenAloneAndCloseReleases)
{
    m_pKernel->AddPort(0, 0xd010);
    const HANDLE hDevice = m_pMachine->OpenLptDevice(1);
    ASSERT_NE(hDevice, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(m_pKernel->m_ports[0].bExclusivelyRegistered);
    // The whole request list is compared, so an extra ioctl during opening fails here too. LPT
    // numbers count from 1 and parport numbers from 0, hence device 1 is held as ppdev0.
    EXPECT_EQ((std::vector<unsigned long>{PPEXCL, PPCLAIM}), m_pKernel->m_requests);
    EXPECT_EQ(m_pKernel->m_ports[0].strHolder, "ppdev0");

    EXPECT_TRUE(m_pMachine->CloseLptDevice(hDevice));
    // The release has to be the last ioctl before the descriptor is closed. Closing the same
    // handle a second time reports failure.
    EXPECT_EQ(m_pKernel->m_requests.back(), static_cast<unsigned long>(PPRELEASE));
    EXPECT_EQ(m_pKernel->OpenDescriptors(), 0);
    EXPECT_TRUE(m_pKernel->m_ports[0].strHolder.empty());
    EXPECT_FALSE(m_pMachine->CloseLptDevice(hDevice));
}

// Each row is a PC as users have them; every row runs with the exclusive
// registration refused at PPEXCL and at the first claim.
TEST_F(HostMachineTest, ClaimOnEachSetUp)
{
    struct Case {
        const char* pszSetUp;
        std::function<void(FakeKernel&)> arrange;
        DWORD dwError;          // 0: the claim succeeds
        const char* pszDetail;  // words the failure carries
        DWORD dwClaimTime;      // virtual milliseconds the open took
    };
    const Case cases[] = {
        {"PCIe card alone", [](FakeKernel&) {}, 0, "", 0},
        {"printer driver loaded, idle", [](FakeKernel& k) { k.LoadPrinterDriver(); }, 0, "", 0},
        {"printer driver printing",
         [](FakeKernel& k) {
             // The holder is already visible in devices/active, so the open gives up without a
             // blocking claim. A claim time of 0 proves that, since waiting would have moved the
             // virtual clock.
             k.LoadPrinterDriver();
             k.Print(0, FakeKernel::kNever);
         },
         platform::ERROR_GEN_FAILURE, "/dev/parport0: busy, held by the printer driver lp", 0},
        {"printing starts between the look and the claim",
         [](FakeKernel& k) {
             // The look still reads "none" and the job starts right after it, so PPCLAIM blocks.
             // As the job never ends, the armed interrupt ends the wait and the clock stands at
             // exactly kClaimBound.
             k.LoadPrinterDriver();
             k.m_ports[0].printsAfterLook = FakeKernel::kNever;
         },
         platform::ERROR_GEN_FAILURE, "/dev/parport0: busy, held by the printer driver lp", HostMachine::kClaimBound},
        {"a short job ends within the bound",
         [](FakeKernel& k) {
             // The job starts at 0 and releases the port at 300, before the interrupt is due, so
             // the claim succeeds with the clock at 300. This needs kClaimBound to be no less than
             // 300.
             k.LoadPrinterDriver();
             k.m_ports[0].printsAfterLook = 300;
         },
         0, "", 300},
        {"no permission", [](FakeKernel& k) { k.m_ports[0].nOpenError = EACCES; }, platform::ERROR_ACCESS_DENIED,
         "/dev/parport0: permission denied. Join the group lp: sudo adduser $USER lp, then log out and in again", 0},
        {"ppdev not loaded", [](FakeKernel& k) { k.m_ports[0].bNode = false; }, platform::ERROR_FILE_NOT_FOUND,
         "/dev/parport0: not present, although the kernel has this port. Load the ppdev driver: sudo modprobe ppdev",
         0},
        {"no parallel port driver at all", [](FakeKernel& k) { k.m_ports.clear(); }, platform::ERROR_FILE_NOT_FOUND,
         "/dev/parport0: not present. Load the ppdev driver: sudo modprobe ppdev", 0},
    };
    for (FakeKernel::ExclusiveRefusal refusal : kRefusals) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.pszSetUp) +
                         (refusal == FakeKernel::ExclusiveRefusal::AtExcl ? " (at PPEXCL)" : " (at PPCLAIM)"));
            FakeKernel& kernel = *m_pKernel;
            // Assigning over the fake resets its state but keeps its address, so the machine's
            // pointer to it stays valid. The same machine serves all rows, and descriptor numbers
            // start again at 10.
            kernel = FakeKernel();
            // Set after the reset, which would put it back to AtExcl. The port in turn must exist
            // before arrange runs, because LoadPrinterDriver registers lp just on ports already in
            // the map.
            kernel.m_refusal = refusal;
            kernel.AddPort(0, 0xd010);
            c.arrange(kernel);
            // Clears the error and its words, so that a row cannot pass on what the previous one
            // left behind.
            platform::SetLastError(0);

            const HANDLE hDevice = m_pMachine->OpenLptDevice(1);
            EXPECT_EQ(kernel.m_dwNow, c.dwClaimTime);
            if (c.dwError == 0) {
                ASSERT_NE(hDevice, INVALID_HANDLE_VALUE);
                EXPECT_EQ(kernel.m_ports[0].strHolder, "ppdev0");
                EXPECT_EQ(kernel.OpenDescriptors(), 1);
                // A write that reaches the fake's data register shows that the handle stands for a
                // claimed descriptor, also where lp ruled out exclusive registration.
                m_pMachine->PortOut(0xd010, 0xA5);
                EXPECT_EQ(kernel.m_ports[0].byData, 0xA5);
                m_pMachine->CloseLptDevice(hDevice);
            } else {
                EXPECT_EQ(hDevice, INVALID_HANDLE_VALUE);
                EXPECT_EQ(platform::GetLastError(), c.dwError);
                EXPECT_THAT(platform::GetLastErrorDetail(), HasSubstr(c.pszDetail));
            }
            EXPECT_EQ(kernel.OpenDescriptors(), 0) << "every descriptor is closed again";
        }
    }
}

TEST_F(HostMachineTest, PortRegisteredExclusivelyByAnotherProgramIsBusy)
{
    m_pKernel->AddPort(0, 0x378);
    const HANDLE hFirst = m_pMachine->OpenLptDevice(1);
    ASSERT_NE(hFirst, INVALID_HANDLE_VALUE);
    // The holder lets go but stays registered exclusively.
    m_pKernel->Ioctl(static_cast<int>(hFirst), PPRELEASE, nullptr);

    // With the refusal at PPEXCL, the existing registration is noticed there; with the other
    // setting PPEXCL succeeds and PPCLAIM returns ENXIO. Nobody holds the port at this point, so
    // the message cannot name a holder.
    for (FakeKernel::ExclusiveRefusal refusal : kRefusals) {
        m_pKernel->m_refusal = refusal;
        EXPECT_EQ(m_pMachine->OpenLptDevice(1), INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
        EXPECT_EQ(platform::GetLastErrorDetail(), "/dev/parport0: busy, held by another driver or program");
        // The one descriptor left is hFirst; the refused attempt has closed its own.
        EXPECT_EQ(m_pKernel->OpenDescriptors(), 1);
    }

    // The handle's value is used as the fake's descriptor number. Claiming again puts ppdev0 into
    // devices/active, and the message can now name it.
    m_pKernel->Ioctl(static_cast<int>(hFirst), PPCLAIM, nullptr);
    EXPECT_EQ(m_pMachine->OpenLptDevice(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastErrorDetail(), "/dev/parport0: busy, held by another program (ppdev0)");
}

TEST_F(HostMachineTest, BaseComesFromTheFirstNumberTheKernelReports)
{
    struct Case {
        std::optional<std::string> strBaseAddr;  // none: the file cannot be read
        bool bKnown;
        WORD nBase;
    };
    // 888 is 0x378 and 53264 is 0xd010; the second number is ignored, even when it is lower than
    // the first, as 53256 is. 70000 does not fit a WORD and must be refused, not cut down to 4464.
    const Case cases[] = {
        {"888\t1912\n", true, 0x378},
        {"53264\t53256\n", true, 0xd010},
        {"56320\t0\n", true, 0xdc00},
        {std::nullopt, false, 0},
        {"", false, 0},
        {"0\t0\n", false, 0},
        {"70000\t0\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strBaseAddr.value_or("(unreadable)"));
        m_pKernel->m_ports[0].strBaseAddr = c.strBaseAddr;
        // Starting from 0xFFFF shows that a failed lookup sets the base to 0 and does not just
        // leave it alone.
        WORD nBase = 0xFFFF;
        EXPECT_EQ(m_pMachine->LptDeviceBase(1, nBase), c.bKnown);
        EXPECT_EQ(nBase, c.nBase);
        if (!c.bKnown) {
            EXPECT_EQ(platform::GetLastErrorDetail(),
                      "/dev/parport0: the kernel does not say where its registers are "
                      "(/proc/sys/dev/parport/parport0/base-addr cannot be read)");
        }
    }
    // Device 2 is parport1, which the fake does not have. That gets different words from a port
    // whose base is unknown, and its name can still be formed.
    WORD nBase = 0;
    EXPECT_FALSE(m_pMachine->LptDeviceBase(2, nBase));
    EXPECT_EQ(platform::GetLastErrorDetail(), "/dev/parport1: not present, the kernel has no such port");
    EXPECT_EQ(m_pMachine->LptDeviceName(2), "/dev/parport1");
    EXPECT_TRUE(m_pMachine->ReportsLptBases());
}

TEST_F(HostMachineTest, RegistersOfACardAndAMotherboardPortMapToTheirOwnDevices)
{
    m_pKernel->AddPort(0, 0xd010);
    m_pKernel->AddPort(1, 0x378);
    // Without a claim a read gives 0xFF and a write is dropped, though the kernel knows the port
    // and its base.
    EXPECT_EQ(m_pMachine->PortIn(0xd010), 0xFF) << "unclaimed ports are out of reach";
    m_pMachine->PortOut(0xd010, 0x12);
    EXPECT_EQ(m_pKernel->m_ports[0].byData, 0);

    ASSERT_NE(m_pMachine->OpenLptDevice(1), INVALID_HANDLE_VALUE);
    ASSERT_NE(m_pMachine->OpenLptDevice(2), INVALID_HANDLE_VALUE);
    m_pMachine->PortOut(0xd010, 0x12);
    m_pMachine->PortOut(0x378, 0x34);
    EXPECT_EQ(m_pKernel->m_ports[0].byData, 0x12);
    EXPECT_EQ(m_pKernel->m_ports[1].byData, 0x34);
    EXPECT_EQ(m_pMachine->PortIn(0xd010), 0x12);
    EXPECT_EQ(m_pMachine->PortIn(0xd011), 0x7F);

    m_pMachine->PortOut(0xd011, 0x01);
    EXPECT_EQ(m_pKernel->m_ports[0].byStatus, 0x7F) << "status writes are ignored";

    // 0x2B is 0x20 + 0x0B. Bit 5 is the data direction and goes out as PPDATADIR, while the low
    // four bits go to the control register. Reading gives 0x2B again, so the machine has to add
    // the direction bit to the 0x0B the kernel returns.
    m_pMachine->PortOut(0xd012, 0x2B);
    EXPECT_EQ(m_pKernel->m_ports[0].byControl, 0x0B);
    EXPECT_EQ(m_pKernel->m_ports[0].nReverse, 1);
    EXPECT_EQ(m_pMachine->PortIn(0xd012), 0x2B);
    m_pMachine->PortOut(0xd012, 0x04);
    EXPECT_EQ(m_pKernel->m_ports[0].nReverse, 0);
    EXPECT_EQ(m_pKernel->m_ports[1].byControl, 0x0C) << "the other port is untouched";

    // Just base+0 to base+2 are served: 0xd013 is +3, 0xd412 and 0x77A lie 0x402 above the two
    // bases, and 0x3BC belongs to neither port.
    for (WORD nUnreachable : {WORD{0xd013}, WORD{0xd412}, WORD{0x77A}, WORD{0x3BC}})
        EXPECT_EQ(m_pMachine->PortIn(nUnreachable), 0xFF) << nUnreachable;
}

TEST_F(HostMachineTest, PortWithoutAKnownBaseIsClaimedButUnreachable)
{
    // Indexing creates the port, here with no readable base. Addresses 0 to 2 are tried because a
    // base wrongly taken as 0 would answer there; the two requests are PPEXCL and PPCLAIM.
    m_pKernel->m_ports[0].strBaseAddr.reset();
    ASSERT_NE(m_pMachine->OpenLptDevice(1), INVALID_HANDLE_VALUE);
    for (WORD nAddress : {WORD{0}, WORD{1}, WORD{2}})
        EXPECT_EQ(m_pMachine->PortIn(nAddress), 0xFF);
    EXPECT_EQ(m_pKernel->m_requests.size(), 2u) << "no register ioctl";
}

// The real timer: a call blocked on this thread returns EINTR, even while
// another thread of the process waits. The read never gets data; only a
// timer signal that misses this thread would leave it blocked, which the
// guard catches.
TEST(LinuxInterruptTest, BlockedCallReturnsEintr)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    auto pSystem = platform::MakeLinuxSystem();
    // The timer is armed on the thread that then blocks in read, while the test's own thread waits
    // as the second one.
    auto result = std::async(std::launch::async, [&] {
        pSystem->ArmInterrupt(10);
        char cByte = 0;
        const ssize_t nRead = ::read(pipeFds[0], &cByte, 1);
        // errno is saved first, because disarming makes calls that may change it.
        const int nErrno = errno;
        pSystem->DisarmInterrupt();
        return nRead < 0 ? nErrno : 0;
    });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the blocked read was not interrupted";
        const char cByte = 0;
        // The byte lets a stuck read return, as result.get() would otherwise wait for ever. The
        // lambda then yields 0 and the comparison with EINTR fails as well.
        EXPECT_EQ(::write(pipeFds[1], &cByte, 1), 1);
    }
    EXPECT_EQ(result.get(), EINTR);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(HostErrorTextTest, MessagesComeFromTheHost)
{
    std::string strText;
    EXPECT_TRUE(platform::GetSystemErrorText(platform::ERROR_ACCESS_DENIED, strText));
    EXPECT_EQ(strText, "Permission denied");
    // An unknown number must also empty the text, which still holds the words of the call before.
    EXPECT_FALSE(platform::GetSystemErrorText(123456, strText));
    EXPECT_TRUE(strText.empty());
    // EPERM counts as denied access too, beside the EACCES that a refused open gives.
    EXPECT_TRUE(platform::IsAccessDenied(EPERM));

    platform::SetLastError(platform::ERROR_GEN_FAILURE, "held");
    EXPECT_EQ(platform::GetLastErrorDetail(), "held");
    platform::SetLastError(platform::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(platform::GetLastErrorDetail().empty()) << "a new error without words drops the old words";
}
