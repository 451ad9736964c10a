// The simulated PC's USB bus: devices plugged in by whoever builds the
// machine, each answering control transfers, and bulk packets, as its
// firmware would.
//
// A transfer takes whole 1 ms bus frames, at least one: the bus rounds the
// time the device spent on it, and the packets' own time on the wire, up
// to the next frame on the machine's clock. Bulk data moves in packets of
// kPacketBytes (a full-speed device's), each kPacketUs on the wire: a
// transfer out is cut into packets, an empty one is a zero-length packet,
// and the device hears each packet as it comes (a short one ends the
// device's message; nothing else does). A transfer in takes the device's
// packets until the buffer is full or a short packet ends it; while the
// device has nothing (it NAKs) the transfer waits out its timeout. A device can be refused to the user (its
// node not theirs: every open and every string read fails with access
// denied) and can be unplugged, at once or after a number of transfers, as
// a user pulls a stick out in the middle of an operation.
#pragma once

#include "UsbBus.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace platform {

class Machine;

class SimulatedUsbDevice {
public:
    virtual ~SimulatedUsbDevice() = default;
    // Its ids and strings; the bus fills in where it sits.
    virtual UsbDeviceInfo Identity() const = 0;
    // One control transfer on endpoint 0, as its firmware answers it.
    virtual UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                             int& nDone) = 0;
    // Whether it has this configuration and interface to claim.
    virtual UsbError Claim(int /*nConfiguration*/, int /*nInterface*/) { return UsbError::None; }
    // One packet the host sent to bulk OUT byEndpoint (empty: a zero-length
    // packet); Pipe: the endpoint stalls, as a device without it does.
    virtual UsbError BulkOut(BYTE /*byEndpoint*/, std::span<const BYTE> /*packet*/) { return UsbError::Pipe; }
    // The next packet waiting on bulk IN byEndpoint; false: none yet.
    virtual bool BulkIn(BYTE /*byEndpoint*/, std::vector<BYTE>& /*packet*/) { return false; }
};

class SimulatedUsbBus : public UsbBus {
public:
    static constexpr int kBus = 1;
    static constexpr std::uint64_t kFrameUs = 1000;
    static constexpr std::size_t kPacketBytes = 64;
    static constexpr std::uint64_t kPacketUs = 50;

    explicit SimulatedUsbBus(Machine& machine) : m_machine(machine) {}

    // Plugs the device in at the next free address on bus 1; that address.
    int Plug(SimulatedUsbDevice& device);
    void Unplug(int nAddress);
    void SetAccessDenied(int nAddress, bool bDenied);
    // The device goes once it has answered nTransfers more transfers.
    void UnplugAfter(int nAddress, int nTransfers);
    // Transfers the device at nAddress has answered since it was plugged in.
    int Transfers(int nAddress) const;

    std::vector<UsbDeviceInfo> Devices(std::span<const UsbId> ids) override;
    std::unique_ptr<UsbDevice> Open(int nBus, int nAddress, UsbError& error) override;

    // A transfer to the device at nAddress through an open handle.
    UsbError Control(int nAddress, BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                     int& nDone);
    UsbError Claim(int nAddress, int nConfiguration, int nInterface);
    UsbError Bulk(int nAddress, BYTE byEndpoint, std::span<BYTE> data, unsigned nTimeoutMs, int& nDone);

private:
    struct Slot {
        SimulatedUsbDevice* pDevice = nullptr;
        bool bDenied = false;
        int nTransfers = 0;
        // Transfers left before it goes; negative: it stays.
        int nLeft = -1;
    };

    // The device for one more transfer, counted; null when it is gone.
    SimulatedUsbDevice* Begin(int nAddress);
    // Waits out the rest of the frames a transfer begun at nStartUs fills,
    // with nPackets bulk packets on the wire.
    void EndOnFrame(std::uint64_t nStartUs, std::size_t nPackets = 0);

    Machine& m_machine;
    mutable std::mutex m_mutex;
    std::map<int, Slot> m_slots;
    int m_nNextAddress = 2;
};

}  // namespace platform
