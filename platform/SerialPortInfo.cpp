#include "SerialPort.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

namespace platform {

namespace {

// A USB device sits a few levels above its tty: the interface (a CDC-ACM
// port), or a usb-serial port and its interface (an FTDI or CH340 bridge).
constexpr int kMostLevels = 4;

// The first line of a sysfs attribute; empty where there is none.
std::string Attribute(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::string strLine;
    std::getline(stream, strLine);
    return strLine;
}

// A hexadecimal attribute (idVendor "2341", bInterfaceNumber "01"); -1
// where there is none or it is no number.
long HexAttribute(const std::filesystem::path& file)
{
    const std::string strText = Attribute(file);
    if (strText.empty() || strText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return -1;
    return std::stol(strText, nullptr, 16);
}

}  // namespace

std::string SerialPortInfo::Text() const
{
    if (!OnUsb())
        return strPath;
    const std::string strName = !strProduct.empty()        ? strProduct
                                : !strManufacturer.empty() ? strManufacturer
                                                           : std::string("a USB device");
    char szIds[16];
    std::snprintf(szIds, sizeof szIds, "%04x:%04x", static_cast<unsigned>(wVendorId),
                  static_cast<unsigned>(wProductId));
    std::string strText = strPath + ": " + strName + " (" + szIds;
    strText += strSerial.empty() ? ", no serial number" : ", serial " + strSerial;
    if (nInterface > 0)
        strText += ", interface " + std::to_string(nInterface);
    return strText + ")";
}

SerialPortInfo DescribeSerialPort(const std::filesystem::path& sysRoot, const std::string& strPath)
{
    SerialPortInfo info;
    info.strPath = strPath;
    std::error_code error;
    // A name under /dev/serial/by-id/ is a link to the node itself.
    std::filesystem::path node(strPath);
    if (std::filesystem::is_symlink(node, error))
        node = std::filesystem::canonical(node, error);
    const std::filesystem::path device =
        std::filesystem::canonical(sysRoot / "class/tty" / node.filename() / "device", error);
    if (error)
        return info;
    const std::filesystem::path driver = std::filesystem::read_symlink(device / "driver", error);
    if (!error)
        info.strDriver = driver.filename().string();
    std::filesystem::path level = device;
    for (int n = 0; n < kMostLevels && !level.empty(); ++n, level = level.parent_path()) {
        if (info.nInterface < 0)
            info.nInterface = static_cast<int>(HexAttribute(level / "bInterfaceNumber"));
        const long nVendor = HexAttribute(level / "idVendor");
        if (nVendor < 0)
            continue;
        info.wVendorId = static_cast<std::uint16_t>(nVendor);
        info.wProductId = static_cast<std::uint16_t>(std::max(HexAttribute(level / "idProduct"), 0L));
        info.strManufacturer = Attribute(level / "manufacturer");
        info.strProduct = Attribute(level / "product");
        info.strSerial = Attribute(level / "serial");
        break;
    }
    return info;
}

}  // namespace platform
