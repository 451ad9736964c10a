// The AVRISP mkII units plugged in now (03eb:2104, Atmel's and clones with
// its id), and the one a --port names: "usb" (the only one), "usb:BUS:DEV"
// (where it sits) or "usb:SERIAL", the serial string matched from its
// right-hand end, since a user often gives only its last digits.
#pragma once

#include "UsbAccess.h"
#include "UsbBus.h"

#include <span>
#include <string>
#include <vector>

struct CAvrispMk2Unit {
    platform::UsbDeviceInfo info;
    // "usb:001:005"
    std::string Port() const;
    // "usb:001:005 (serial 000200012345)" for messages.
    std::string Describe() const;
    // "03eb:2104 ATMEL AVRISP mkII at usb:001:005, serial 000200012345".
    std::string Listing() const;
};

inline constexpr platform::UsbId kAvrispMk2Id = {0x03EB, 0x2104};

// Atmel's id, which the clones carry too: no strings needed.
std::span<const CUsbIdentity> AvrispMk2Identities();
std::vector<CAvrispMk2Unit> FindAvrispMk2s();
// The unit strPort names among those plugged in; false, with strError
// saying which there are, when it names none or several.
bool ChooseAvrispMk2(const std::string& strPort, const std::vector<CAvrispMk2Unit>& units, CAvrispMk2Unit& unit,
                     std::string& strError);
