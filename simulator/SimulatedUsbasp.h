// A USBasp stick on the simulated USB bus with a chip on its ISP header:
// its firmware's vendor requests, acted out on the chip's pins with the
// stick's own SCK, so the chip checks every phase against its own clock
// as it does on a cable.
//
// What it models: CONNECT (RESET and SCK low, a short RESET pulse), up to
// 32 Programming Enable attempts with a RESET pulse between, TRANSMIT,
// block reads and writes (WRITEFLASH counts the page down from a FIRST
// block and writes the page, 4C, whenever the count runs out and at the
// end of a LAST block that stops inside a page; then it waits 4.8 ms),
// EEPROM byte writes with 9.6 ms each, SETLONGADDRESS, SETISPSCK's
// options, GETCAPABILITIES, and firmware from before 2009 without the
// last two (it stalls them). A target without power, or on a header the
// wrong way round, leaves MISO undriven: it reads high, and ENABLEPROG
// answers 1.
#pragma once

#include "ChipPins.h"
#include "Machine.h"
#include "SimulatedUsbBus.h"

#include <cstdint>
#include <map>

namespace simulator {

struct UsbaspFirmware {
    platform::UsbDeviceInfo identity{0x16C0, 0x05DC, 0, 0, "www.fischl.de", "USBasp", "", platform::UsbError::None};
    // Firmware since 2009 knows SETISPSCK and GETCAPABILITIES; older
    // firmware stalls them, or (bUnknownGivesNoData) answers them with no
    // data at all.
    bool bSckRequest = true;
    bool bUnknownGivesNoData = false;
    // The board's slow-clock jumper: the default clock is 8 kHz.
    bool bSlowJumper = false;
};

class SimulatedUsbasp : public platform::SimulatedUsbDevice {
public:
    // The requests, by number.
    enum Request : BYTE {
        Connect = 1,
        Disconnect = 2,
        Transmit = 3,
        ReadFlash = 4,
        EnableProg = 5,
        WriteFlash = 6,
        ReadEeprom = 7,
        WriteEeprom = 8,
        SetLongAddress = 9,
        SetIspSck = 10,
        GetCapabilities = 127,
    };

    SimulatedUsbasp(platform::Machine& machine, ChipPins& chip, UsbaspFirmware firmware = {});

    // The SCK rate SETISPSCK (or the jumper) chose, in Hz; and the one the
    // stick clocks at now, taken at the last CONNECT.
    std::uint32_t SckHz() const;
    std::uint32_t ConnectedSckHz() const { return m_nConnectedHz; }
    // Requests of this kind answered so far.
    int Requests(Request request) const;

    platform::UsbDeviceInfo Identity() const override { return m_firmware.identity; }
    platform::UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                               int& nDone) override;

private:
    platform::UsbError In(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, int& nDone);
    platform::UsbError Out(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, int& nDone);
    // READFLASH or READEEPROM: data.size() bytes from the request's address on.
    void ReadBytes(bool bEeprom, WORD wValue, std::span<BYTE> data);
    void ConnectLines();
    void ReleaseLines();
    bool EnterProgramming();
    void ResetPulse();
    BYTE ExchangeByte(BYTE byOut);
    void Instruction(const BYTE byOut[4], BYTE byIn[4]);
    BYTE Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    // Sends Load Extended Address when a request's address crosses into
    // another 128 KB bank.
    void SelectBank(std::uint32_t nAddress);
    std::uint32_t StartAddress(WORD wValue) const;
    void WriteFlashBytes(WORD wValue, WORD wIndex, std::span<const BYTE> data);
    // One SCK phase at the current rate.
    void Phase();
    // The firmware's clockWait: units of 320 us.
    void ClockWait(unsigned nUnits);
    void Drive();

    platform::Machine& m_machine;
    ChipPins& m_chip;
    UsbaspFirmware m_firmware;
    ChipLines m_lines;
    BYTE m_bySckOption = 0;
    // The current rate's half period in nanoseconds.
    std::uint32_t m_nPhaseNs = 0;
    std::uint32_t m_nConnectedHz = 0;
    bool m_bLongAddress = false;
    std::uint32_t m_nLongAddress = 0;
    int m_nBank = -1;
    UINT m_nPageCounter = 0;
    std::map<BYTE, int> m_requests;
};

}  // namespace simulator
