/*
 * Finds the USBtinyISPs on the bus and picks the one a port string names. FindUsbtinys takes each
 * device the platform reports under the one id, without looking at strings. ChooseUsbtiny checks
 * the port text first, then the list, and succeeds only when a single unit is left.
 */
#include "UsbtinyUnits.h"

#include "Machine.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<platform::UsbId, 1> kIds = {{{0x1781, 0x0C9F}}};
constexpr std::array<CUsbIdentity, 1> kIdentities = {{{kIds[0], nullptr, nullptr}}};

std::string List(const std::vector<CUsbtinyUnit>& units)
{
    std::string strList;
    for (const CUsbtinyUnit& unit : units)
        strList += (strList.empty() ? "" : ", ") + unit.Port();
    return strList;
}

// A whole decimal number of at most three digits, nothing else.
bool ParseNumber(const std::string& strText, int& nValue)
{
    // At most 999 gets through, so std::stoi cannot overflow. Text such as "+5", "5 " or "0005" is
    // refused, and nValue is then left alone.
    if (strText.empty() || strText.size() > 3 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nValue = std::stoi(strText);
    return true;
}

}  // namespace

std::string CUsbtinyUnit::Port() const
{
    // The widths are minimums, not limits: even two 32-bit values of 11 characters each need 28
    // bytes with the terminator.
    char szPort[32];
    std::snprintf(szPort, sizeof szPort, "usb:%03d:%03d", info.nBus, info.nAddress);
    return szPort;
}

std::string CUsbtinyUnit::Describe() const
{
    char szId[16];
    std::snprintf(szId, sizeof szId, "%04x:%04x", info.wVendor, info.wProduct);
    // Strings that could not be read are replaced by the reason, so the loop below runs only on
    // strings that were read.
    if (info.stringsError != platform::UsbError::None)
        return Port() + " (" + szId + ", not yours to open)";
    std::string strStrings;
    // Empty strings are skipped together with their leading space, so a unit with only a product
    // string shows the id, one space and that string.
    for (const std::string& strText : {info.strManufacturer, info.strProduct, info.strSerial}) {
        if (!strText.empty())
            strStrings += " " + strText;
    }
    return Port() + " (" + szId + strStrings + ")";
}

std::span<const CUsbIdentity> UsbtinyIdentities() { return kIdentities; }

std::vector<CUsbtinyUnit> FindUsbtinys()
{
    std::vector<CUsbtinyUnit> units;
    for (platform::UsbDeviceInfo& info : platform::CurrentMachine().Usb().Devices(kIds))
        units.push_back({std::move(info)});
    return units;
}

bool ChooseUsbtiny(const std::string& strPort, const std::vector<CUsbtinyUnit>& units, CUsbtinyUnit& unit,
                   std::string& strError)
{
    const std::string strWhich = strPort.starts_with("usb:") ? strPort.substr(4) : std::string();
    const std::size_t nColon = strWhich.find(':');
    int nBus = 0;
    int nAddress = 0;
    // Needs both halves: "1:5" is bus 1, address 5, while "1:" and "5" leave this false.
    const bool bWhere = nColon != std::string::npos && ParseNumber(strWhich.substr(0, nColon), nBus) &&
                        ParseNumber(strWhich.substr(nColon + 1), nAddress);
    // Comes before the check for an empty list, so a malformed port is reported as such even with
    // nothing plugged in.
    if (strPort != "usb" && !bWhere) {
        strError =
            "a USBtinyISP is chosen with --port usb or usb:BUS:DEV (it has no serial number), not '" + strPort + "'";
        return false;
    }
    if (units.empty()) {
        strError = "no USBtinyISP found: is it plugged in? ('lsusb' lists it as 1781:0c9f)";
        return false;
    }
    std::vector<CUsbtinyUnit> chosen;
    for (const CUsbtinyUnit& candidate : units) {
        // Without a position the port is plain "usb" by now, so every unit matches and two units
        // make the choice ambiguous.
        if (!bWhere || (candidate.info.nBus == nBus && candidate.info.nAddress == nAddress))
            chosen.push_back(candidate);
    }
    if (chosen.size() == 1) {
        unit = chosen.front();
        return true;
    }
    if (chosen.empty())
        strError = "no USBtinyISP at " + strPort + "; plugged in: " + List(units) +
                   " (a unit plugged in again may sit at another address: 'quorix-cli programmers' lists them)";
    else
        strError = std::to_string(chosen.size()) + " USBtinyISPs are plugged in: " + List(chosen) +
                   "; choose one with --port usb:BUS:DEV";
    return false;
}
