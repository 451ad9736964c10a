/*
 * Finds USB devices by vendor and product id and opens them for control and bulk transfers through
 * libusb. Devices reports each match with its bus number and address, and Open takes that pair to
 * find the same device again in a fresh list. The CLibUsbDevice it returns owns the handle and any
 * claimed interface. It works within the bus's libusb context, so it must be destroyed before the
 * LibUsbBus that opened it.
 */
#include "LibUsbBus.h"

#include <libusb.h>

#include <algorithm>

namespace platform {

namespace {

// Takes a libusb failure code, not 0. Codes without a case, such as LIBUSB_ERROR_BUSY from a claim
// another program blocks, come out as Other.
UsbError ErrorOf(int nResult)
{
    switch (nResult) {
    case LIBUSB_ERROR_ACCESS:
        return UsbError::AccessDenied;
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
        return UsbError::NoDevice;
    case LIBUSB_ERROR_PIPE:
        return UsbError::Pipe;
    case LIBUSB_ERROR_TIMEOUT:
        return UsbError::Timeout;
    default:
        return UsbError::Other;
    }
}

// Index 0 is how a descriptor says it has no such string, so the device is not asked. A failed
// request also gives an empty string; callers cannot tell the two apart.
std::string StringOf(libusb_device_handle* pHandle, std::uint8_t nIndex)
{
    if (nIndex == 0)
        return {};
    unsigned char szText[256] = {};
    const int nLength = libusb_get_string_descriptor_ascii(pHandle, nIndex, szText, sizeof szText - 1);
    return nLength > 0 ? std::string(reinterpret_cast<const char*>(szText), static_cast<std::size_t>(nLength))
                       : std::string();
}

class CLibUsbDevice : public UsbDevice {
public:
    explicit CLibUsbDevice(libusb_device_handle* pHandle) : m_pHandle(pHandle) {}
    // The interface is released while the handle is still open, since the release needs it.
    ~CLibUsbDevice() override
    {
        if (m_nClaimed >= 0)
            libusb_release_interface(m_pHandle, m_nClaimed);
        libusb_close(m_pHandle);
    }
    CLibUsbDevice(const CLibUsbDevice&) = delete;
    CLibUsbDevice& operator=(const CLibUsbDevice&) = delete;

    // Bit 7 of byRequestType gives the direction: when set, data is filled by the device;
    // otherwise it is sent. nDone is the count actually moved, which may be less than the size of
    // data, and stays 0 on failure. A timeout of 0 means no limit to libusb.
    UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                     unsigned nTimeoutMs, int& nDone) override
    {
        nDone = 0;
        const int nResult = libusb_control_transfer(m_pHandle, byRequestType, byRequest, wValue, wIndex, data.data(),
                                                    static_cast<std::uint16_t>(data.size()), nTimeoutMs);
        if (nResult < 0)
            return ErrorOf(nResult);
        nDone = nResult;
        return UsbError::None;
    }

    // The configuration comes first because the interfaces belong to it, and libusb refuses to
    // change it while one is claimed. The interface is recorded only after a successful claim, so
    // the destructor never releases one it does not hold.
    UsbError Claim(int nConfiguration, int nInterface) override
    {
        // Setting the configuration it has already is harmless; a device
        // another program has claimed refuses the claim (busy).
        if (const int nResult = libusb_set_configuration(m_pHandle, nConfiguration); nResult != 0)
            return ErrorOf(nResult);
        if (const int nResult = libusb_claim_interface(m_pHandle, nInterface); nResult != 0)
            return ErrorOf(nResult);
        m_nClaimed = nInterface;
        return UsbError::None;
    }

    // Bit 7 of the endpoint gives the direction: 0x81 reads into data, 0x01 sends from it.
    UsbError Bulk(BYTE byEndpoint, std::span<BYTE> data, unsigned nTimeoutMs, int& nDone) override
    {
        nDone = 0;
        int nMoved = 0;
        const int nResult = libusb_bulk_transfer(m_pHandle, byEndpoint, data.data(), static_cast<int>(data.size()),
                                                 &nMoved, nTimeoutMs);
        // Set even when the transfer failed: a timeout may come after part of the data has moved,
        // and the caller needs that count to go on from the right place.
        nDone = nMoved;
        return nResult == 0 ? UsbError::None : ErrorOf(nResult);
    }

private:
    libusb_device_handle* m_pHandle;
    // -1 means none; 0 is a valid interface number.
    int m_nClaimed = -1;
};

// The list libusb gives, freed on every path out.
class CDeviceList {
public:
    explicit CDeviceList(libusb_context* pContext)
    {
        // Without a context the list stays empty, so callers need no check of their own. A
        // negative count is a libusb error and is treated as no devices.
        const ssize_t nCount = pContext != nullptr ? libusb_get_device_list(pContext, &m_ppDevices) : 0;
        m_nCount = nCount > 0 ? static_cast<std::size_t>(nCount) : 0;
    }
    ~CDeviceList()
    {
        // The 1 also drops the list's reference on each device. An opened handle keeps its own, so
        // a device returned by Open outlives the list.
        if (m_ppDevices != nullptr)
            libusb_free_device_list(m_ppDevices, 1);
    }
    CDeviceList(const CDeviceList&) = delete;
    CDeviceList& operator=(const CDeviceList&) = delete;

    std::span<libusb_device*> Devices() { return {m_ppDevices, m_nCount}; }

private:
    libusb_device** m_ppDevices = nullptr;
    std::size_t m_nCount = 0;
};

}  // namespace

LibUsbBus::LibUsbBus()
{
    if (libusb_init(&m_pContext) != 0)
        m_pContext = nullptr;
}

LibUsbBus::~LibUsbBus()
{
    if (m_pContext != nullptr)
        libusb_exit(m_pContext);
}

// Only devices matching an entry of ids are listed, so an empty ids gives an empty result.
std::vector<UsbDeviceInfo> LibUsbBus::Devices(std::span<const UsbId> ids)
{
    std::vector<UsbDeviceInfo> devices;
    CDeviceList list(m_pContext);
    for (libusb_device* pDevice : list.Devices()) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(pDevice, &descriptor) != 0)
            continue;
        if (std::none_of(ids.begin(), ids.end(), [&](const UsbId& id) {
                return id.wVendor == descriptor.idVendor && id.wProduct == descriptor.idProduct;
            }))
            continue;
        UsbDeviceInfo info;
        info.wVendor = descriptor.idVendor;
        info.wProduct = descriptor.idProduct;
        info.nBus = libusb_get_bus_number(pDevice);
        info.nAddress = libusb_get_device_address(pDevice);
        libusb_device_handle* pHandle = nullptr;
        // A device that cannot be opened, for lack of permission for instance, is still listed
        // with its ids and position; stringsError then tells why its strings are empty.
        if (const int nResult = libusb_open(pDevice, &pHandle); nResult != 0) {
            info.stringsError = ErrorOf(nResult);
        } else {
            info.strManufacturer = StringOf(pHandle, descriptor.iManufacturer);
            info.strProduct = StringOf(pHandle, descriptor.iProduct);
            info.strSerial = StringOf(pHandle, descriptor.iSerialNumber);
            libusb_close(pHandle);
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

// The address is given anew when a device is plugged in again, so a pair kept from before may end
// in NoDevice; call Devices again then. error is set on every path, to None on success.
std::unique_ptr<UsbDevice> LibUsbBus::Open(int nBus, int nAddress, UsbError& error)
{
    CDeviceList list(m_pContext);
    for (libusb_device* pDevice : list.Devices()) {
        if (libusb_get_bus_number(pDevice) != nBus || libusb_get_device_address(pDevice) != nAddress)
            continue;
        libusb_device_handle* pHandle = nullptr;
        if (const int nResult = libusb_open(pDevice, &pHandle); nResult != 0) {
            error = ErrorOf(nResult);
            return nullptr;
        }
        error = UsbError::None;
        return std::make_unique<CLibUsbDevice>(pHandle);
    }
    error = UsbError::NoDevice;
    return nullptr;
}

}  // namespace platform
