// The USB devices this PC has plugged in, as far as a programmer needs
// them: each one's ids, where it sits and its strings, and, on one that is
// opened, vendor control transfers on endpoint 0 and bulk transfers on its
// other endpoints (once its interface is claimed).
//
// HostMachine's bus is libusb-1.0's view of this PC; SimulatedMachine's
// has simulated devices plugged into it. Errors are codes, each a thing
// the user can do something about; nothing here throws.
#pragma once

#include "Types.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class UsbError {
    None,
    AccessDenied,  // the device node is not the user's to open
    NoDevice,      // it was unplugged
    Pipe,          // the device stalled: it does not know the request
    Timeout,
    Other,
};

// "access denied", "no device"... for diagnostics.
const char* UsbErrorName(UsbError error);

struct UsbId {
    WORD wVendor;
    WORD wProduct;
};

struct UsbDeviceInfo {
    WORD wVendor = 0;
    WORD wProduct = 0;
    int nBus = 0;
    int nAddress = 0;
    // Empty where the device has none or they could not be read.
    std::string strManufacturer;
    std::string strProduct;
    std::string strSerial;
    // Why the strings could not be read (the device could not be opened);
    // None: they were.
    UsbError stringsError = UsbError::None;
};

// One opened device.
class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // A control transfer. Bit 7 of byRequestType set: data comes in,
    // filling data; else data goes out. nDone is the bytes moved.
    virtual UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                             unsigned nTimeoutMs, int& nDone) = 0;
    // Selects the configuration and claims the interface, as a device whose
    // bulk endpoints are used needs; the claim is released on close.
    virtual UsbError Claim(int nConfiguration, int nInterface) = 0;
    // A bulk transfer on byEndpoint. Bit 7 set: up to data.size() bytes
    // come in, ending early at a short packet; else data goes out, in
    // packets of the endpoint's size (an empty span: one zero-length
    // packet). nDone is the bytes moved, also when it timed out.
    virtual UsbError Bulk(BYTE byEndpoint, std::span<BYTE> data, unsigned nTimeoutMs, int& nDone) = 0;
};

class UsbBus {
public:
    virtual ~UsbBus() = default;
    // The devices with one of these ids, their strings read: reading them
    // opens the device, which a program should do only to its own.
    virtual std::vector<UsbDeviceInfo> Devices(std::span<const UsbId> ids) = 0;
    // Null with error set when the device at nBus/nAddress cannot be opened.
    virtual std::unique_ptr<UsbDevice> Open(int nBus, int nAddress, UsbError& error) = 0;
};

}  // namespace platform
