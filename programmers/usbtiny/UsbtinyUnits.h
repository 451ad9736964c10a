// The USBtinyISPs plugged in now, and the one a --port names: "usb" (the
// only one) or "usb:BUS:DEV" (where it sits). Its id 1781:0c9f is its own,
// so the id alone says what it is; the published configuration has no
// serial number, so two units are told apart only by where they sit, and
// a unit plugged in again may sit elsewhere.
#pragma once

#include "UsbAccess.h"
#include "UsbBus.h"

#include <span>
#include <string>
#include <vector>

struct CUsbtinyUnit {
    platform::UsbDeviceInfo info;
    // "usb:001:005"
    std::string Port() const;
    // "usb:001:005 (1781:0c9f USBtinyISP)" for lists: where it sits, its id
    // and its strings, or that it is not the user's to open.
    std::string Describe() const;
};

// Its own id: no strings needed.
std::span<const CUsbIdentity> UsbtinyIdentities();
std::vector<CUsbtinyUnit> FindUsbtinys();
// The unit strPort names among those plugged in; false, with strError
// saying which there are, when it names none or several.
bool ChooseUsbtiny(const std::string& strPort, const std::vector<CUsbtinyUnit>& units, CUsbtinyUnit& unit,
                   std::string& strError);
