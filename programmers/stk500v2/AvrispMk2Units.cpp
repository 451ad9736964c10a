/*
 * Lists the AVRISP mkII units on the USB bus and picks one by the text of a --port option.
 * FindAvrispMk2s takes a snapshot of the bus, which goes to ChooseAvrispMk2; that settles on a
 * unit when exactly one matches and otherwise explains itself in an error text. A unit's Port text
 * can be given back as a --port value.
 */
#include "AvrispMk2Units.h"

#include "Machine.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<CUsbIdentity, 1> kIdentities = {{{kAvrispMk2Id, nullptr, nullptr}}};

std::string List(const std::vector<CAvrispMk2Unit>& units)
{
    std::string strList;
    for (const CAvrispMk2Unit& unit : units)
        strList += (strList.empty() ? "" : ", ") + unit.Describe();
    return strList;
}

// A whole decimal number of up to three digits, nothing else.
bool ParseNumber(const std::string& strText, int& nValue)
{
    // By itself stoi would accept a sign, leading blanks or trailing letters, and throw on a
    // number too large. These tests rule that out: "005" gives 5, "1234" is refused.
    if (strText.empty() || strText.size() > 3 || strText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    nValue = std::stoi(strText);
    return true;
}

}  // namespace

std::string CAvrispMk2Unit::Port() const
{
    char szPort[32];
    std::snprintf(szPort, sizeof szPort, "usb:%03d:%03d", info.nBus, info.nAddress);
    return szPort;
}

std::string CAvrispMk2Unit::Describe() const
{
    // A serial that was read settles it; without one, a strings error is told as missing access,
    // and a unit that has no serial shows its port alone.
    if (!info.strSerial.empty())
        return Port() + " (serial " + info.strSerial + ")";
    if (info.stringsError != platform::UsbError::None)
        return Port() + " (not yours to open)";
    return Port();
}

std::string CAvrispMk2Unit::Listing() const
{
    char szId[16];
    std::snprintf(szId, sizeof szId, "%04x:%04x", info.wVendor, info.wProduct);
    std::string strText = szId;
    const std::string strNames = info.strManufacturer + (info.strManufacturer.empty() ? "" : " ") + info.strProduct;
    if (!strNames.empty())
        strText += " " + strNames;
    strText += " at " + Port();
    if (!info.strSerial.empty())
        strText += ", serial " + info.strSerial;
    else if (info.stringsError != platform::UsbError::None)
        strText += " (not yours to open: its strings cannot be read)";
    return strText;
}

std::span<const CUsbIdentity> AvrispMk2Identities() { return kIdentities; }

std::vector<CAvrispMk2Unit> FindAvrispMk2s()
{
    std::vector<CAvrispMk2Unit> units;
    for (platform::UsbDeviceInfo& info : platform::CurrentMachine().Usb().Devices({&kAvrispMk2Id, 1}))
        units.push_back({std::move(info)});
    return units;
}

// The unit is set only on success, strError only on failure.
bool ChooseAvrispMk2(const std::string& strPort, const std::vector<CAvrispMk2Unit>& units, CAvrispMk2Unit& unit,
                     std::string& strError)
{
    if (strPort != "usb" && !strPort.starts_with("usb:")) {
        strError = "an AVRISP mkII is chosen with --port usb, usb:BUS:DEV or usb:SERIAL, not '" + strPort + "'";
        return false;
    }
    if (units.empty()) {
        strError = "no AVRISP mkII found: is it plugged in? ('lsusb' lists it as 03eb:2104)";
        return false;
    }
    // Both "usb" and "usb:" leave this empty, which matches each unit. The length test is needed
    // because substr(4) on "usb" would throw.
    const std::string strWhich = strPort.size() > 4 ? strPort.substr(4) : std::string();
    const std::size_t nColon = strWhich.find(':');
    int nBus = 0;
    int nAddress = 0;
    // Two short numbers make a place: "1:5" and "001:005" both mean bus 1, address 5. Anything
    // else, such as "012345", is taken for the end of a serial number.
    const bool bWhere = nColon != std::string::npos && ParseNumber(strWhich.substr(0, nColon), nBus) &&
                        ParseNumber(strWhich.substr(nColon + 1), nAddress);
    std::vector<CAvrispMk2Unit> chosen;
    for (const CAvrispMk2Unit& candidate : units) {
        // A place that fits no unit is not tried as a serial number as well.
        if (strWhich.empty() || (bWhere && candidate.info.nBus == nBus && candidate.info.nAddress == nAddress) ||
            (!bWhere && candidate.info.strSerial.ends_with(strWhich)))
            chosen.push_back(candidate);
    }
    if (chosen.size() == 1) {
        unit = chosen.front();
        return true;
    }
    if (chosen.empty())
        strError = "no AVRISP mkII at " + strPort + "; plugged in: " + List(units);
    else
        strError = std::to_string(chosen.size()) + " AVRISP mkII units match " + strPort + ": " + List(chosen) +
                   "; choose one with --port usb:BUS:DEV or more digits of its serial number";
    return false;
}
