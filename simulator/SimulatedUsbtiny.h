// A USBtinyISP on the simulated USB bus with a chip on its ISP header: the
// USBtiny "spi" firmware's vendor requests, acted out on the chip's pins
// with the firmware's own bit-banged SCK, so the chip checks every phase
// against its own clock as it does on a cable.
//
// What it models, as the firmware does it and no kinder:
// - ECHO returns the setup packet; READ, WRITE, CLR and SET touch only the
//   programmer's own port; any other request is answered with no data and
//   no stall.
// - POWERUP stores the SCK period and drives RESET (at the level asked),
//   SCK and MOSI low; POWERDOWN releases them. Before the first POWERUP and
//   after POWERDOWN, requests 7 to 12 do nothing and return no data.
// - SPI shifts the four bytes of wValue and wIndex out, MSB first, and
//   returns the four shifted in. Nothing is judged: no echo, no status.
// - The block requests build every instruction from a 16-bit byte address
//   that wraps at 64 KB; the writes poll after each byte when their timeout
//   is not 0, until the read equals the byte written and differs from both
//   poll values, each read counting 32 periods against the timeout, and
//   give up without a word. An IN request returns at most 255 bytes.
// - SCK: each half period is the period's half in microseconds plus the
//   firmware's port work; MOSI is set before SCK rises, MISO is read at the
//   end of the high phase. A MISO nothing drives reads high (the pull-up).
// - Time: one CPU serves USB and SPI, so a request costs its SPI time plus
//   about 0.1 ms of low-speed bus time per 8-byte data packet, in whole 1 ms
//   frames (the bus rounds up).
// A firmware build may lack requests (an old or a trimmed build): those
// are then answered as unknown ones are.
#pragma once

#include "ChipPins.h"
#include "Machine.h"
#include "SimulatedUsbBus.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace simulator {

struct UsbtinyFirmware {
    // The published configuration: a product string, no manufacturer and
    // no serial number.
    platform::UsbDeviceInfo identity{0x1781, 0x0C9F, 0, 0, "", "USBtinyISP", "", platform::UsbError::None};
    // Requests this build does not know.
    std::set<BYTE> missing;
};

class SimulatedUsbtiny : public platform::SimulatedUsbDevice {
public:
    // The requests, by number.
    enum Request : BYTE {
        Echo = 0,
        ReadPort = 1,
        WritePort = 2,
        ClearPort = 3,
        SetPort = 4,
        PowerUp = 5,
        PowerDown = 6,
        Spi = 7,
        PollBytes = 8,
        FlashRead = 9,
        FlashWrite = 10,
        EepromRead = 11,
        EepromWrite = 12,
    };
    // One block request as it came: its start address, its length and,
    // for a write, its polling timeout.
    struct Block {
        Request request;
        WORD wAddress;
        std::size_t nBytes;
        WORD wTimeoutUs;
    };

    SimulatedUsbtiny(platform::Machine& machine, ChipPins& chip, UsbtinyFirmware firmware = {});

    // The SCK period the last POWERUP stored, in microseconds.
    BYTE PeriodUs() const { return m_byPeriodUs; }
    // Requests of this kind answered so far.
    int Requests(Request request) const;
    // Every block request so far, in order.
    const std::vector<Block>& Blocks() const { return m_blocks; }

    platform::UsbDeviceInfo Identity() const override { return m_firmware.identity; }
    platform::UsbError Control(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data,
                               int& nDone) override;

private:
    // The request carried out; the bytes that came or went.
    std::size_t Serve(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data);
    static std::size_t EchoSetup(BYTE byRequestType, BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data);
    void DriveLines(bool bReset);
    void ReleaseLines();
    // A block read: one instruction per byte from the 16-bit address on.
    std::size_t ReadBlock(bool bEeprom, WORD wAddress, std::span<BYTE> data);
    // A block write: one instruction per byte, each polled while nTimeoutUs
    // lasts.
    void WriteBlock(bool bEeprom, WORD wTimeoutUs, WORD wAddress, std::span<const BYTE> data);
    BYTE ExchangeByte(BYTE byOut);
    void Instruction(const BYTE byOut[4], BYTE byIn[4]);
    BYTE Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    // One half period of SCK at the stored period.
    void HalfPeriod();
    void Wait(std::uint64_t nNanoseconds);

    platform::Machine& m_machine;
    ChipPins& m_chip;
    UsbtinyFirmware m_firmware;
    ChipLines m_lines;
    bool m_bDriven = false;
    BYTE m_byPeriodUs = 10;
    BYTE m_byPoll1 = 0;
    BYTE m_byPoll2 = 0;
    std::map<BYTE, int> m_requests;
    std::vector<Block> m_blocks;
};

}  // namespace simulator
