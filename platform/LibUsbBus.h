// This PC's USB devices through libusb-1.0.
#pragma once

#include "UsbBus.h"

struct libusb_context;

namespace platform {

class LibUsbBus : public UsbBus {
public:
    LibUsbBus();
    ~LibUsbBus() override;
    LibUsbBus(const LibUsbBus&) = delete;
    LibUsbBus& operator=(const LibUsbBus&) = delete;

    std::vector<UsbDeviceInfo> Devices(std::span<const UsbId> ids) override;
    std::unique_ptr<UsbDevice> Open(int nBus, int nAddress, UsbError& error) override;

private:
    // Null when libusb could not start: then there are no devices.
    libusb_context* m_pContext = nullptr;
};

}  // namespace platform
