// A USBasp stick as the session's programmer: the chip is reached through
// the stick's firmware, one USB request at a time, each costing at least
// a 1 ms bus frame. So the stick reads whole blocks and writes whole flash
// pages itself, and four-byte instructions go one per request only where
// nothing bigger exists (signature, fuses, lock bits, erase, polling).
//
// EEPROM writes stay with the core's page loads and polling: it writes
// only the bytes that differ, and a poll a frame long beats the firmware's
// fixed 9.6 ms a byte.
//
// Any request that fails (unplugged, stalled, timed out) throws
// CProgrammerError naming the stick; nothing is taken for a chip's answer.
#pragma once

#include "Programmer.h"
#include "UsbBus.h"

#include <memory>
#include <string>

class CUsbaspProgrammer : public CProgrammer {
public:
    // The fastest setting safe for a chip on its factory 1 MHz clock.
    static constexpr std::uint32_t kDefaultSckHz = 187500;
    // The firmware's USB driver takes no longer transfers than this.
    static constexpr UINT kBlockBytes = 254;

    CUsbaspProgrammer(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere);

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override;
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t nHz) override;
    std::uint32_t SckHz() const override;
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    std::string NotRespondingReason(EnableResult result) const override;
    std::string ClockNote() const override;

    // Firmware from before 2009: no SETISPSCK, so its clock is its own.
    bool IsOldFirmware() const { return m_bOldFirmware; }

private:
    // One request; throws CProgrammerError when the stick does not answer
    // it. The bytes that came, or went.
    int Request(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, bool bOut = false);
    // The stick's clock, then its lines driven and the chip reset.
    void ConnectLines();
    EnableResult EnableProgramming();
    // For addresses past 64 KB, which wValue cannot carry.
    void SetAddress(UINT nAddress, WORD& wValue);
    unsigned TimeoutMs(std::size_t nBytes) const;
    // Takes an instruction that took this long as the sign of a closed
    // slow-clock jumper, where it is one.
    void NoteSlowJumper(std::uint64_t nTookUs);

    std::unique_ptr<platform::UsbDevice> m_pDevice;
    std::string m_strWhere;
    BYTE m_bySckOption;
    bool m_bOldFirmware = false;
    bool m_bLongAddress = false;
    // The chip answered ENABLEPROG since the last CONNECT: a new clock
    // needs CONNECT and ENABLEPROG again.
    bool m_bEnabled = false;
    // The first instruction after CONNECT is timed, to tell a stick that
    // clocks at its slow-clock jumper's rate.
    bool m_bTimeNextTransmit = false;
    bool m_bSlowJumper = false;
    std::uint64_t m_nResetWaitUs = 0;
};
