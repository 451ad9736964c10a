// How a USB programmer is known on the bus, and what to tell a user whose
// device node is not theirs to open.
//
// A programmer's identity is its ids and, where other devices share them,
// the strings that tell it apart. The udev rule the package ships
// (60-quorix-usbasp.rules) has one line per identity, the line
// UdevRuleLine gives: TAG+="uaccess" gives the device to the user at the
// machine's active seat, and GROUP="plugdev", MODE="0660" to the plugdev
// group, which is what serves a user on SSH or at a headless bench, where
// no seat is theirs.
#pragma once

#include "UsbBus.h"

#include <span>
#include <string>

struct CUsbIdentity {
    platform::UsbId id;
    // The strings the device must carry; nullptr where the id alone says
    // what it is.
    const char* pszManufacturer;
    const char* pszProduct;
};

// Where the package installs its rule.
inline constexpr const char* kUdevRulePath = "/usr/lib/udev/rules.d/60-quorix-usbasp.rules";

// SUBSYSTEM=="usb", ATTR{idVendor}=="16c0", ATTR{idProduct}=="05dc",
// ATTR{manufacturer}=="www.fischl.de", ATTR{product}=="USBasp",
// TAG+="uaccess", GROUP="plugdev", MODE="0660" (on one line).
std::string UdevRuleLine(const CUsbIdentity& identity);

// "the USBasp at usb:001:005 cannot be opened: /dev/bus/usb/001/005 is not
// yours to open", then both remedies, each with the case it serves: the
// package's rule for the user at the desktop seat (plug it in again), the
// plugdev group otherwise, and without the package the rule line of the
// identity the device answers to. strWho names it: "the USBasp".
std::string UsbNoAccessText(const std::string& strWho, const platform::UsbDeviceInfo& info,
                            std::span<const CUsbIdentity> identities);
