// The USBasp sticks plugged in now, and the one a --port names: "usb"
// (the only one), "usb:BUS:DEV" (where it sits) or "usb:SERIAL" (its
// serial string, where the firmware has one).
//
// The stick's id 16c0:05dc is shared with other hobby devices: a device
// with it counts only with the strings "www.fischl.de" and "USBasp", or
// when its strings cannot be read (not the user's to open: it may be one,
// and opening it says what to do). Old units' 03eb:c7b4 always counts.
#pragma once

#include "UsbAccess.h"
#include "UsbBus.h"

#include <span>
#include <string>
#include <vector>

struct CUsbaspStick {
    platform::UsbDeviceInfo info;
    // "usb:001:005"
    std::string Port() const;
    // "usb:001:005 (serial 1234)" for lists.
    std::string Describe() const;
};

// The shared id with its strings, and the old units' id.
std::span<const CUsbIdentity> UsbaspIdentities();
std::vector<CUsbaspStick> FindUsbasps();
// The stick strPort names among those plugged in; false, with strError
// saying which there are, when it names none or several.
bool ChooseUsbasp(const std::string& strPort, const std::vector<CUsbaspStick>& sticks, CUsbaspStick& stick,
                  std::string& strError);
