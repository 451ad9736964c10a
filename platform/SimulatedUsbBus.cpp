/*
 * Keeps a table of plugged-in devices by address and charges their transfers to the machine's
 * clock. Opening a device yields a handle that holds just the bus and the address, so each call
 * looks the device up again and finds out if it has gone. Control and bulk transfers pass through
 * Begin, which counts them and carries out a planned unplugging, then call the device and end in
 * EndOnFrame, which rounds the time up. The mutex guards the table and is released before a
 * transfer or claim reaches the device.
 */
#include "SimulatedUsbBus.h"

#include "Machine.h"

#include <algorithm>

namespace platform {

namespace {

// Refers to the bus without owning it, so the bus must outlive its handles.
class CSimulatedHandle : public UsbDevice {
public:
    CSimulatedHandle(SimulatedUsbBus& bus, int nAddress) : m_bus(bus), m_nAddress(nAddress) {}

    // The time-out is dropped because the bus's control path has no wait that it could cut short.
    UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                     unsigned /*nTimeoutMs*/, int& nDone) override
    {
        return m_bus.Control(m_nAddress, byRequestType, byRequest, wValue, wIndex, data, nDone);
    }
    UsbError Claim(int nConfiguration, int nInterface) override
    {
        return m_bus.Claim(m_nAddress, nConfiguration, nInterface);
    }
    UsbError Bulk(BYTE byEndpoint, std::span<BYTE> data, unsigned nTimeoutMs, int& nDone) override
    {
        return m_bus.Bulk(m_nAddress, byEndpoint, data, nTimeoutMs, nDone);
    }

private:
    SimulatedUsbBus& m_bus;
    int m_nAddress;
};

}  // namespace

int SimulatedUsbBus::Plug(SimulatedUsbDevice& device)
{
    std::lock_guard lock(m_mutex);
    // Addresses count up and are not reused, so a handle to an unplugged device cannot reach one
    // plugged in later.
    const int nAddress = m_nNextAddress++;
    // The bus keeps a bare pointer: the device must stay alive while it is plugged in and until
    // any call into it has returned.
    m_slots[nAddress].pDevice = &device;
    return nAddress;
}

void SimulatedUsbBus::Unplug(int nAddress)
{
    std::lock_guard lock(m_mutex);
    // The transfer count goes with the slot, so Transfers gives 0 afterwards.
    m_slots.erase(nAddress);
}

void SimulatedUsbBus::SetAccessDenied(int nAddress, bool bDenied)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_slots.find(nAddress); it != m_slots.end())
        it->second.bDenied = bDenied;
}

// With nTransfers 2, two more transfers are answered and the third finds no device. With 0 the
// next one fails already; a negative number cancels a planned unplugging.
void SimulatedUsbBus::UnplugAfter(int nAddress, int nTransfers)
{
    std::lock_guard lock(m_mutex);
    if (const auto it = m_slots.find(nAddress); it != m_slots.end())
        it->second.nLeft = nTransfers;
}

int SimulatedUsbBus::Transfers(int nAddress) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(nAddress);
    return it == m_slots.end() ? 0 : it->second.nTransfers;
}

std::vector<UsbDeviceInfo> SimulatedUsbBus::Devices(std::span<const UsbId> ids)
{
    std::lock_guard lock(m_mutex);
    std::vector<UsbDeviceInfo> devices;
    for (const auto& [nAddress, slot] : m_slots) {
        // Runs with the mutex held, and it is not recursive: Identity must not call back into the
        // bus.
        UsbDeviceInfo info = slot.pDevice->Identity();
        // An empty ids matches nothing, so the list comes back empty.
        if (std::none_of(ids.begin(), ids.end(),
                         [&](const UsbId& id) { return id.wVendor == info.wVendor && id.wProduct == info.wProduct; }))
            continue;
        info.nBus = kBus;
        info.nAddress = nAddress;
        if (slot.bDenied) {
            // The strings are read through an open device.
            info.strManufacturer.clear();
            info.strProduct.clear();
            info.strSerial.clear();
            info.stringsError = UsbError::AccessDenied;
        }
        devices.push_back(std::move(info));
    }
    return devices;
}

std::unique_ptr<UsbDevice> SimulatedUsbBus::Open(int nBus, int nAddress, UsbError& error)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(nAddress);
    if (nBus != kBus || it == m_slots.end()) {
        error = UsbError::NoDevice;
        return nullptr;
    }
    // Access is checked here and not on transfers, so a handle opened earlier goes on working
    // after access is denied.
    if (it->second.bDenied) {
        error = UsbError::AccessDenied;
        return nullptr;
    }
    error = UsbError::None;
    return std::make_unique<CSimulatedHandle>(*this, nAddress);
}

UsbError SimulatedUsbBus::Control(int nAddress, BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex,
                                  std::span<BYTE> data, int& nDone)
{
    nDone = 0;
    SimulatedUsbDevice* pDevice = Begin(nAddress);
    if (pDevice == nullptr)
        return UsbError::NoDevice;
    // Taken before the device is called, so that any machine time it spends counts towards the
    // frames. A transfer the device refuses is charged too; one that finds no device costs
    // nothing.
    const std::uint64_t nStartUs = m_machine.Microseconds();
    const UsbError error = pDevice->Control(byRequestType, byRequest, wValue, wIndex, data, nDone);
    EndOnFrame(nStartUs);
    return error;
}

SimulatedUsbDevice* SimulatedUsbBus::Begin(int nAddress)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(nAddress);
    if (it == m_slots.end())
        return nullptr;
    // The slot goes at the first transfer past the allowance, not at the last one answered; until
    // then Devices still lists it.
    if (it->second.nLeft == 0) {
        m_slots.erase(it);
        return nullptr;
    }
    if (it->second.nLeft > 0)
        --it->second.nLeft;
    ++it->second.nTransfers;
    return it->second.pDevice;
}

// Bypasses Begin: a claim is not counted as a transfer, uses up none of the allowance and takes no
// bus time.
UsbError SimulatedUsbBus::Claim(int nAddress, int nConfiguration, int nInterface)
{
    SimulatedUsbDevice* pDevice = nullptr;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_slots.find(nAddress);
        if (it == m_slots.end())
            return UsbError::NoDevice;
        pDevice = it->second.pDevice;
    }
    return pDevice->Claim(nConfiguration, nInterface);
}

UsbError SimulatedUsbBus::Bulk(int nAddress, BYTE byEndpoint, std::span<BYTE> data, unsigned nTimeoutMs, int& nDone)
{
    nDone = 0;
    SimulatedUsbDevice* pDevice = Begin(nAddress);
    if (pDevice == nullptr)
        return UsbError::NoDevice;
    const std::uint64_t nStartUs = m_machine.Microseconds();
    std::size_t nPackets = 0;
    UsbError error = UsbError::None;
    if ((byEndpoint & 0x80) == 0) {
        // Out: full packets, then the short rest; an empty transfer is one
        // zero-length packet, and a transfer of whole packets sends none.
        std::size_t nOffset = 0;
        do {
            // 130 bytes go out as 64, 64 and 2; 128 as 64 and 64.
            const std::size_t nCount = std::min(kPacketBytes, data.size() - nOffset);
            error = pDevice->BulkOut(byEndpoint, data.subspan(nOffset, nCount));
            if (error != UsbError::None)
                break;
            ++nPackets;
            nOffset += nCount;
            // Moved on only after the device took the packet, so after a stall nDone tells how
            // much arrived.
            nDone = static_cast<int>(nOffset);
        } while (nOffset < data.size());
    } else {
        std::vector<BYTE> packet;
        for (;;) {
            if (!pDevice->BulkIn(byEndpoint, packet)) {
                // Nothing more: the transfer waits for a packet that never
                // comes.
                EndOnFrame(nStartUs, nPackets);
                // The time-out comes on top of the frames already charged; nDone keeps the bytes
                // that came before it.
                m_machine.Sleep(nTimeoutMs);
                return UsbError::Timeout;
            }
            ++nPackets;
            if (packet.size() > data.size() - static_cast<std::size_t>(nDone)) {
                // More than the buffer holds: libusb's overflow.
                error = UsbError::Other;
                break;
            }
            std::copy(packet.begin(), packet.end(), data.begin() + nDone);
            nDone += static_cast<int>(packet.size());
            // A full buffer ends the transfer without asking for another packet, even if the last
            // one was 64 bytes long.
            if (packet.size() < kPacketBytes || static_cast<std::size_t>(nDone) == data.size())
                break;
        }
    }
    EndOnFrame(nStartUs, nPackets);
    return error;
}

// The device's own time has already passed on the clock, so only the remainder is waited. With 900
// us elapsed and 3 packets, 1050 us are busy, which fills 2 frames; of these 2000 us, 1100 are
// left: Sleep(1), then a 100 us delay.
void SimulatedUsbBus::EndOnFrame(std::uint64_t nStartUs, std::size_t nPackets)
{
    const std::uint64_t nElapsed = m_machine.Microseconds() - nStartUs;
    const std::uint64_t nBusy = nElapsed + nPackets * kPacketUs;
    const std::uint64_t nFrames = std::max<std::uint64_t>(1, (nBusy + kFrameUs - 1) / kFrameUs);
    const std::uint64_t nRest = nFrames * kFrameUs - std::min(nElapsed, nFrames * kFrameUs);
    if (nRest >= kFrameUs)
        m_machine.Sleep(static_cast<DWORD>(nRest / kFrameUs));
    if (nRest % kFrameUs != 0)
        m_machine.DelayMicroseconds(static_cast<DWORD>(nRest % kFrameUs));
}

}  // namespace platform
