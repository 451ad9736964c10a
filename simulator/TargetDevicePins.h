// The target device seen through its own pins: it hangs on Quorix's own
// cable (SCK D0, RESET D1, MOSI Strobe, MISO Ack), so its pins are those
// connector pins, and this turns a cable's view of the chip's lines into
// that connector's outputs and back. Lets any cable model sit between a
// port and the device.
#pragma once

#include "ChipPins.h"
#include "TargetDevice.h"

namespace simulator {

class TargetDevicePins : public ChipPins {
public:
    explicit TargetDevicePins(TargetDevice& device) : m_device(device) {}

    void SetLines(const ChipLines& lines) override
    {
        // Powering down first and up last lets the device see RESET as it
        // is when power arrives: low starts programming mode afresh.
        if (!lines.bPowered && m_device.IsPowered())
            m_device.SetPowered(false);
        platform::ConnectorOutputs outputs;
        outputs.byData = static_cast<BYTE>((lines.bSck ? kSck : 0) | (lines.bReset ? kReset : 0));
        outputs.byControl = lines.bMosi ? kMosi : 0;
        m_device.OnOutputsChanged(outputs);
        if (lines.bPowered && !m_device.IsPowered())
            m_device.SetPowered(true);
        m_lines = lines;
    }

    std::optional<bool> Miso() const override
    {
        if (!m_device.IsPowered() || m_lines.bReset)
            return std::nullopt;
        return (m_device.StatusPins() & kMiso) != 0;
    }

private:
    static constexpr BYTE kSck = 0x01;
    static constexpr BYTE kReset = 0x02;
    static constexpr BYTE kMosi = 0x01;
    static constexpr BYTE kMiso = 0x40;

    TargetDevice& m_device;
    ChipLines m_lines;
};

}  // namespace simulator
