/*
 * Turns a --port string into one plugged-in USBasp. FindUsbasps asks the platform for devices with
 * either known id and keeps those IsUsbasp accepts. ChooseUsbasp then filters such a list by
 * position or by serial and succeeds only on exactly one match. Nothing is kept between calls, so
 * a list is as old as the search that made it.
 */
#include "UsbaspSticks.h"

#include "Machine.h"

#include <array>
#include <cstdio>

namespace {

constexpr const char* kManufacturer = "www.fischl.de";
constexpr const char* kProduct = "USBasp";
constexpr platform::UsbId kSharedId = {0x16C0, 0x05DC};
constexpr platform::UsbId kOldId = {0x03EB, 0xC7B4};
constexpr std::array<platform::UsbId, 2> kIds = {kSharedId, kOldId};
constexpr std::array<CUsbIdentity, 2> kIdentities = {
    {{kSharedId, kManufacturer, kProduct}, {kOldId, nullptr, nullptr}}};

bool IsUsbasp(const platform::UsbDeviceInfo& info)
{
    // Tested before the strings, so an old unit passes whatever its strings hold.
    if (info.wVendor == kOldId.wVendor && info.wProduct == kOldId.wProduct)
        return true;
    return info.stringsError != platform::UsbError::None ||
           (info.strManufacturer == kManufacturer && info.strProduct == kProduct);
}

std::string List(const std::vector<CUsbaspStick>& sticks)
{
    std::string strList;
    for (const CUsbaspStick& stick : sticks)
        strList += (strList.empty() ? "" : ", ") + stick.Describe();
    return strList;
}

// A whole decimal number, nothing else.
bool ParseNumber(const std::string& strText, int& nValue)
{
    // The cap of three digits keeps std::stoi within int, so it cannot throw here. Leading zeros
    // are fine: "005" gives 5, which lets the text Port() prints be read back. On failure nValue
    // keeps its old value.
    if (strText.empty() || strText.size() > 3 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nValue = std::stoi(strText);
    return true;
}

}  // namespace

std::string CUsbaspStick::Port() const
{
    char szPort[32];
    std::snprintf(szPort, sizeof szPort, "usb:%03d:%03d", info.nBus, info.nAddress);
    return szPort;
}

std::string CUsbaspStick::Describe() const
{
    if (!info.strSerial.empty())
        return Port() + " (serial " + info.strSerial + ")";
    if (info.stringsError != platform::UsbError::None)
        return Port() + " (not yours to open)";
    return Port();
}

std::span<const CUsbIdentity> UsbaspIdentities() { return kIdentities; }

std::vector<CUsbaspStick> FindUsbasps()
{
    std::vector<CUsbaspStick> sticks;
    for (platform::UsbDeviceInfo& info : platform::CurrentMachine().Usb().Devices(kIds)) {
        // The test has to come before the move, which may leave the strings in info empty.
        if (IsUsbasp(info))
            sticks.push_back({std::move(info)});
    }
    return sticks;
}

bool ChooseUsbasp(const std::string& strPort, const std::vector<CUsbaspStick>& sticks, CUsbaspStick& stick,
                  std::string& strError)
{
    if (strPort != "usb" && !strPort.starts_with("usb:")) {
        strError = "a USBasp is chosen with --port usb, usb:BUS:DEV or usb:SERIAL, not '" + strPort + "'";
        return false;
    }
    if (sticks.empty()) {
        strError = "no USBasp found: is it plugged in? ('lsusb' lists it as 16c0:05dc)";
        return false;
    }
    std::vector<CUsbaspStick> chosen;
    // Both "usb" and "usb:" leave this empty, which matches every stick below. "usb:001:005"
    // leaves "001:005", read as bus 1 and address 5.
    const std::string strWhich = strPort.size() > 4 ? strPort.substr(4) : std::string();
    const std::size_t nColon = strWhich.find(':');
    int nBus = 0;
    int nAddress = 0;
    // Text with a colon that is not two short numbers is no position; it is compared whole as a
    // serial instead, so a serial may contain a colon.
    const bool bWhere = nColon != std::string::npos && ParseNumber(strWhich.substr(0, nColon), nBus) &&
                        ParseNumber(strWhich.substr(nColon + 1), nAddress);
    for (const CUsbaspStick& candidate : sticks) {
        if (strWhich.empty() || (bWhere && candidate.info.nBus == nBus && candidate.info.nAddress == nAddress) ||
            (!bWhere && candidate.info.strSerial == strWhich))
            chosen.push_back(candidate);
    }
    // Two sticks with the same serial both match and count as several. The caller's stick is
    // assigned only here and stays as it was on failure.
    if (chosen.size() == 1) {
        stick = chosen.front();
        return true;
    }
    if (chosen.empty())
        strError = "no USBasp at " + strPort + "; plugged in: " + List(sticks);
    else
        strError = std::to_string(chosen.size()) + " USBasps are plugged in: " + List(chosen) +
                   "; choose one with --port usb:BUS:DEV or usb:SERIAL";
    return false;
}
