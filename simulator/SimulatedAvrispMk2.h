// An AVRISP mkII on the simulated USB bus with a chip on its ISP cable:
// 03eb:2104, "ATMEL", "AVRISP mkII" and a serial number, one configuration
// with one interface; commands arrive bare in bulk OUT endpoint 2 in
// 64-byte packets, a short packet (a zero-length one after a command of
// whole packets) ending each, and each answer waits in bulk IN endpoint 2,
// cut into packets the same way, with a zero-length packet after an answer
// of whole packets. The command set is Stk500v2Firmware's, with the mkII's
// sign-on, its SCK_DURATION table (AVR069), its measured target voltage
// and STATUS_TGT_CONN. The bus puts the transfers on the clock (1 ms
// frames) and unplugs it.
#pragma once

#include "SimulatedUsbBus.h"
#include "Stk500v2Firmware.h"

#include <deque>
#include <vector>

namespace simulator {

class SimulatedAvrispMk2 : public platform::SimulatedUsbDevice {
public:
    static constexpr const char* kSerial = "000200012345";

    SimulatedAvrispMk2(platform::Machine& machine, ChipPins& chip, std::string strSerial = kSerial);

    Stk500v2Firmware& Firmware() { return m_firmware; }
    // The rate of an SCK_DURATION value on this programmer.
    static std::uint32_t SckHzOf(BYTE byDuration);

    platform::UsbDeviceInfo Identity() const override;
    platform::UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                               int& nDone) override;
    platform::UsbError Claim(int nConfiguration, int nInterface) override;
    platform::UsbError BulkOut(BYTE byEndpoint, std::span<const BYTE> packet) override;
    bool BulkIn(BYTE byEndpoint, std::vector<BYTE>& packet) override;

private:
    std::string m_strSerial;
    Stk500v2Firmware m_firmware;
    std::vector<BYTE> m_command;
    std::deque<std::vector<BYTE>> m_answer;
};

}  // namespace simulator
