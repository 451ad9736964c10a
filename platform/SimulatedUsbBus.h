// The simulated PC's USB bus: devices plugged in by whoever builds the
// machine, each answering control transfers as its firmware would.
//
// A low-speed device's transfer takes whole 1 ms bus frames, at least one:
// the bus rounds the time the device spent on a transfer up to the next
// frame on the machine's clock. A device can be refused to the user (its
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
};

class SimulatedUsbBus : public UsbBus {
public:
    static constexpr int kBus = 1;
    static constexpr std::uint64_t kFrameUs = 1000;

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

private:
    struct Slot {
        SimulatedUsbDevice* pDevice = nullptr;
        bool bDenied = false;
        int nTransfers = 0;
        // Transfers left before it goes; negative: it stays.
        int nLeft = -1;
    };

    // Waits out the rest of the frames a transfer begun at nStartUs fills.
    void EndOnFrame(std::uint64_t nStartUs);

    Machine& m_machine;
    mutable std::mutex m_mutex;
    std::map<int, Slot> m_slots;
    int m_nNextAddress = 2;
};

}  // namespace platform
