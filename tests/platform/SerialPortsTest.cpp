// What the platform says of a serial port, and DTR and RTS on a port
// opened for bytes: the kernel's account of the USB device behind a port,
// read from a sysfs tree as the kernel lays it out for a CDC-ACM board, an
// FTDI and a CH340 bridge, and a motherboard UART; a pseudo-terminal,
// which has no modem lines, refusing them as a tty does; the simulated
// PC's ports with their descriptions, passing DTR and RTS to a device that
// has them.
#include "Errors.h"
#include "SerialPort.h"
#include "SimulatedMachine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A sysfs tree in a scratch directory.
class FakeSysfs {
public:
    FakeSysfs() : m_root(fs::temp_directory_path() / ("quorix-sysfs-" + std::to_string(::getpid())))
    {
        fs::remove_all(m_root);
    }
    ~FakeSysfs() { fs::remove_all(m_root); }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    const fs::path& Root() const { return m_root; }

    void Write(const fs::path& file, const std::string& strText) const
    {
        fs::create_directories((m_root / file).parent_path());
        std::ofstream(m_root / file) << strText << "\n";
    }
    // A USB device at devices/usb1/NAME with its ids and strings.
    fs::path UsbDevice(const std::string& strName, const char* pszVendor, const char* pszProduct,
                       const char* pszProductString, const char* pszSerial) const
    {
        fs::path device = fs::path("devices/usb1") / strName;
        Write(device / "idVendor", pszVendor);
        Write(device / "idProduct", pszProduct);
        Write(device / "product", pszProductString);
        if (pszSerial != nullptr)
            Write(device / "serial", pszSerial);
        return device;
    }
    // /sys/class/tty/NAME/device linking to the device's node, and the
    // node's driver.
    void Tty(const std::string& strName, const fs::path& node, const char* pszDriver) const
    {
        fs::create_directories(m_root / node);
        fs::create_directories(m_root / "bus/drivers" / pszDriver);
        fs::create_symlink(m_root / "bus/drivers" / pszDriver, m_root / node / "driver");
        fs::create_directories(m_root / "class/tty" / strName);
        fs::create_symlink(m_root / node, m_root / "class/tty" / strName / "device");
    }

private:
    fs::path m_root;
};

TEST(SerialPortInfoTest, TheUsbDeviceBehindEachKindOfPortIsRead)
{
    FakeSysfs sysfs;
    // A CDC-ACM board: the tty's device is the interface itself.
    const fs::path uno = sysfs.UsbDevice("1-1", "2341", "0043", "Arduino Uno", "75833353035351E0D1A2");
    sysfs.Write(uno / "1-1:1.0/bInterfaceNumber", "00");
    sysfs.Tty("ttyACM0", uno / "1-1:1.0", "cdc_acm");
    // A usb-serial bridge: the tty's device is a port below the interface.
    const fs::path ftdi = sysfs.UsbDevice("1-2", "0403", "6001", "FT232R USB UART", "A9M9DV3R");
    sysfs.Write(ftdi / "1-2:1.0/bInterfaceNumber", "00");
    sysfs.Tty("ttyUSB0", ftdi / "1-2:1.0/ttyUSB0", "ftdi_sio");
    const fs::path ch340 = sysfs.UsbDevice("1-3", "1a86", "7523", "USB2.0-Serial", nullptr);
    sysfs.Tty("ttyUSB1", ch340 / "1-3:1.0/ttyUSB1", "ch341-uart");
    // A programmer's second port.
    const fs::path pololu = sysfs.UsbDevice("1-4", "1ffb", "00bb", "Pololu USB AVR Programmer v2.1", "00212478");
    sysfs.Write(pololu / "1-4:1.1/bInterfaceNumber", "01");
    sysfs.Tty("ttyACM1", pololu / "1-4:1.1", "cdc_acm");
    // A UART on the motherboard: no USB device above it.
    sysfs.Tty("ttyS0", "devices/platform/serial8250", "serial8250");

    const platform::SerialPortInfo acm = platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyACM0");
    EXPECT_EQ(acm.Text(), "/dev/ttyACM0: Arduino Uno (2341:0043, serial 75833353035351E0D1A2)");
    EXPECT_EQ(acm.strDriver, "cdc_acm");
    EXPECT_EQ(acm.nInterface, 0);
    const platform::SerialPortInfo usb = platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyUSB0");
    EXPECT_EQ(usb.Text(), "/dev/ttyUSB0: FT232R USB UART (0403:6001, serial A9M9DV3R)");
    EXPECT_EQ(usb.strDriver, "ftdi_sio");
    EXPECT_EQ(platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyUSB1").Text(),
              "/dev/ttyUSB1: USB2.0-Serial (1a86:7523, no serial number)");
    EXPECT_EQ(platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyACM1").Text(),
              "/dev/ttyACM1: Pololu USB AVR Programmer v2.1 (1ffb:00bb, serial 00212478, interface 1)");
    const platform::SerialPortInfo uart = platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyS0");
    EXPECT_FALSE(uart.OnUsb());
    EXPECT_EQ(uart.Text(), "/dev/ttyS0");
    EXPECT_EQ(platform::DescribeSerialPort(sysfs.Root(), "/dev/ttyACM9").Text(), "/dev/ttyACM9");
}

// A pseudo-terminal has no modem lines: setting DTR and RTS on it is
// refused as a tty without them refuses it, with the error saying so, not
// taken for a port gone away.
TEST(ByteAndModemLinesTest, APseudoTerminalRefusesDtrAndRtsAsNoTty)
{
    int nMaster = -1;
    int nSlave = -1;
    char szName[256] = {};
    ASSERT_EQ(::openpty(&nMaster, &nSlave, szName, nullptr, nullptr), 0);
    ::close(nSlave);
    std::unique_ptr<platform::SerialPort> pPort = platform::HostSerialPorts().Open(szName, 115200);
    ASSERT_NE(pPort, nullptr);
    EXPECT_FALSE(pPort->SetOutputs(platform::kLineDtr | platform::kLineRts));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ENOTTY));
    const BYTE by = 0x30;
    EXPECT_TRUE(pPort->Write(&by, 1)) << "bytes go as before";
    ::close(nMaster);
}

class LinesDevice : public platform::SimulatedSerialDevice {
public:
    LinesDevice()
    {
        int nSlave = -1;
        char szName[256] = {};
        ::openpty(&m_nMaster, &nSlave, szName, nullptr, nullptr);
        ::close(nSlave);
        m_strSlave = szName;
    }
    ~LinesDevice() override { ::close(m_nMaster); }
    LinesDevice(const LinesDevice&) = delete;
    LinesDevice& operator=(const LinesDevice&) = delete;

    std::string TerminalPath() const override { return m_strSlave; }
    void OnOpened() override { m_levels.push_back(-1); }
    void OnOutputsChanged(unsigned nLevels) override { m_levels.push_back(static_cast<int>(nLevels)); }
    bool HasModemLines() const override { return m_bLines; }

    int m_nMaster = -1;
    std::string m_strSlave;
    bool m_bLines = true;
    // -1: the open.
    std::vector<int> m_levels;
};

// The simulated PC passes DTR and RTS to a device with modem lines on its
// terminal, as the open raises them and the close drops them; without,
// the terminal refuses them as a real one does. Each port is described as
// the kernel would.
TEST(ByteAndModemLinesTest, TheSimulatedPortPassesTheLinesToADeviceThatHasThem)
{
    platform::SimulatedMachine machine;
    LinesDevice device;
    platform::SerialPortInfo description;
    description.wVendorId = 0x2341;
    description.wProductId = 0x0043;
    description.strProduct = "Arduino Uno";
    machine.SerialBus().Add("/dev/ttyACM5", platform::SimulatedSerialPorts::State::Available, &device, description);
    EXPECT_EQ(machine.Serial().Describe("/dev/ttyACM5").Text(),
              "/dev/ttyACM5: Arduino Uno (2341:0043, no serial number)");
    EXPECT_EQ(machine.Serial().Describe("/dev/ttyACM6").Text(), "/dev/ttyACM6");
    {
        std::unique_ptr<platform::SerialPort> pPort = machine.Serial().Open("/dev/ttyACM5", 115200);
        ASSERT_NE(pPort, nullptr);
        EXPECT_TRUE(pPort->SetOutputs(0));
        EXPECT_TRUE(pPort->SetOutputs(platform::kLineRts));
    }
    const int nBoth = static_cast<int>(platform::kLineDtr | platform::kLineRts);
    EXPECT_EQ(device.m_levels, (std::vector<int>{-1, nBoth, 0, static_cast<int>(platform::kLineRts), 0}));
    device.m_bLines = false;
    std::unique_ptr<platform::SerialPort> pPort = machine.Serial().Open("/dev/ttyACM5", 115200);
    ASSERT_NE(pPort, nullptr);
    EXPECT_FALSE(pPort->SetOutputs(0));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ENOTTY));
}

}  // namespace
