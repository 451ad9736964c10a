// The Linux machine against a fake kernel: the ppdev ioctls and procfs reads
// it makes, and what it does with their answers.
#include "Errors.h"
#include "HostMachine.h"

#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <vector>

using platform::HostMachine;

namespace {

class FakeKernel : public platform::HostSystem {
public:
    struct Parport {
        std::string strBaseAddr;  // contents of base-addr
        bool bHeldByDriver = false;
        unsigned char byData = 0, byStatus = 0x7F, byControl = 0x0C;
        int nReverse = 0;
        int nClaims = 0;
        int nExclusiveClaims = 0;
    };

    std::map<std::string, Parport> m_nodes;  // by device path
    std::map<std::string, int> m_openErrors;  // path -> errno of open
    std::map<int, std::string> m_fds;
    std::map<int, bool> m_exclusive;
    std::vector<unsigned long> m_requests;
    int m_nNextFd = 10;

    int Open(const char* pszPath, int) override
    {
        auto error = m_openErrors.find(pszPath);
        if (error != m_openErrors.end()) {
            errno = error->second;
            return -1;
        }
        if (m_nodes.count(pszPath) == 0) {
            errno = ENOENT;
            return -1;
        }
        m_fds[m_nNextFd] = pszPath;
        return m_nNextFd++;
    }

    int Close(int fd) override { return m_fds.erase(fd) == 1 ? 0 : (errno = EBADF, -1); }

    int Ioctl(int fd, unsigned long nRequest, void* pArgument) override
    {
        m_requests.push_back(nRequest);
        Parport& port = m_nodes[m_fds.at(fd)];
        auto* pByte = static_cast<unsigned char*>(pArgument);
        switch (nRequest) {
        case PPEXCL:
            m_exclusive[fd] = true;
            return 0;
        case PPCLAIM:
            if (port.bHeldByDriver || port.nClaims > 0) {
                errno = ENXIO;
                return -1;
            }
            ++port.nClaims;
            if (m_exclusive[fd])
                ++port.nExclusiveClaims;
            return 0;
        case PPRELEASE:
            --port.nClaims;
            return 0;
        case PPRDATA: *pByte = port.byData; return 0;
        case PPWDATA: port.byData = *pByte; return 0;
        case PPRSTATUS: *pByte = port.byStatus; return 0;
        case PPRCONTROL: *pByte = port.byControl; return 0;
        case PPWCONTROL: port.byControl = *pByte; return 0;
        case PPDATADIR: port.nReverse = *static_cast<int*>(pArgument); return 0;
        default:
            errno = ENOTTY;
            return -1;
        }
    }

    bool ReadTextFile(const std::string& strPath, std::string& strText) override
    {
        const std::string strPrefix = "/proc/sys/dev/parport/parport";
        if (!strPath.starts_with(strPrefix) || !strPath.ends_with("/base-addr"))
            return false;
        const std::string strNode = "/dev/parport" + strPath.substr(strPrefix.size(), 1);
        auto it = m_nodes.find(strNode);
        if (it == m_nodes.end())
            return false;
        strText = it->second.strBaseAddr;
        return true;
    }
};

class HostMachineTest : public testing::Test {
protected:
    HostMachineTest()
    {
        auto pKernel = std::make_unique<FakeKernel>();
        m_pKernel = pKernel.get();
        m_pKernel->m_nodes["/dev/parport0"].strBaseAddr = "888\t1912\n";  // 0x378, 0x778
        m_pKernel->m_nodes["/dev/parport1"].strBaseAddr = "632\t1656\n";  // 0x278
        m_pMachine = std::make_unique<HostMachine>(std::move(pKernel));
    }

    FakeKernel* m_pKernel;
    std::unique_ptr<HostMachine> m_pMachine;
};

}  // namespace

TEST_F(HostMachineTest, OpenClaimsExclusivelyAndCloseReleases)
{
    const HANDLE hDevice = m_pMachine->OpenLptDevice(1);
    ASSERT_NE(hDevice, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].nExclusiveClaims, 1);
    EXPECT_EQ((std::vector<unsigned long>{PPEXCL, PPCLAIM}), m_pKernel->m_requests);

    EXPECT_TRUE(m_pMachine->CloseLptDevice(hDevice));
    EXPECT_EQ(m_pKernel->m_requests.back(), static_cast<unsigned long>(PPRELEASE));
    EXPECT_TRUE(m_pKernel->m_fds.empty());
    EXPECT_FALSE(m_pMachine->CloseLptDevice(hDevice));
}

TEST_F(HostMachineTest, SecondClaimerIsToldTheDeviceIsBusy)
{
    const HANDLE hFirst = m_pMachine->OpenLptDevice(1);
    ASSERT_NE(hFirst, INVALID_HANDLE_VALUE);
    EXPECT_EQ(m_pMachine->OpenLptDevice(1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
    EXPECT_EQ(m_pKernel->m_fds.size(), 1u) << "the refused descriptor is closed";

    m_pKernel->m_nodes["/dev/parport1"].bHeldByDriver = true;
    EXPECT_EQ(m_pMachine->OpenLptDevice(2), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_GEN_FAILURE);
}

TEST_F(HostMachineTest, OpenFailuresCarryTheSystemError)
{
    EXPECT_EQ(m_pMachine->OpenLptDevice(3), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    m_pKernel->m_openErrors["/dev/parport1"] = EACCES;
    EXPECT_EQ(m_pMachine->OpenLptDevice(2), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
}

TEST_F(HostMachineTest, RegistersMapByBaseAddressOfClaimedPorts)
{
    EXPECT_EQ(m_pMachine->PortIn(0x378), 0xFF) << "unclaimed ports are out of reach";
    m_pMachine->PortOut(0x378, 0x12);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].byData, 0);

    m_pMachine->OpenLptDevice(1);
    m_pMachine->OpenLptDevice(2);
    m_pMachine->PortOut(0x378, 0x12);
    m_pMachine->PortOut(0x278, 0x34);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].byData, 0x12);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport1"].byData, 0x34);
    EXPECT_EQ(m_pMachine->PortIn(0x378), 0x12);
    EXPECT_EQ(m_pMachine->PortIn(0x379), 0x7F);

    m_pMachine->PortOut(0x379, 0x01);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].byStatus, 0x7F) << "status writes are ignored";

    m_pMachine->PortOut(0x37A, 0x2B);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].byControl, 0x0B);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].nReverse, 1);
    EXPECT_EQ(m_pMachine->PortIn(0x37A), 0x2B);
    m_pMachine->PortOut(0x37A, 0x04);
    EXPECT_EQ(m_pKernel->m_nodes["/dev/parport0"].nReverse, 0);

    for (WORD nUnreachable : {WORD{0x37B}, WORD{0x77A}, WORD{0x3BC}})
        EXPECT_EQ(m_pMachine->PortIn(nUnreachable), 0xFF) << nUnreachable;
}

TEST(HostErrorTextTest, MessagesComeFromTheHost)
{
    std::string strText;
    EXPECT_TRUE(platform::GetSystemErrorText(platform::ERROR_ACCESS_DENIED, strText));
    EXPECT_EQ(strText, "Permission denied");
    EXPECT_FALSE(platform::GetSystemErrorText(123456, strText));
    EXPECT_TRUE(strText.empty());
    EXPECT_TRUE(platform::IsAccessDenied(EPERM));
}
