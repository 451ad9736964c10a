// A USBtinyISP as the session's programmer: the chip is reached through
// the USBtiny firmware's vendor requests on endpoint 0, each costing at
// least a 1 ms bus frame, and its CPU clocks SCK in software while USB
// waits, so a request costs its own SPI time on top.
//
// The firmware answers with data or with nothing, never with a status:
// every request that fails (unplugged, timed out, stalled) and every
// answer short of the data due (its lines not driven, or a request its
// firmware lacks) throws CProgrammerError naming the programmer and what
// to do; nothing is taken for a chip's answer then. Programming Enable is
// judged by the 0x53 in its third byte and nothing else.
//
// Entering programming mode is the host's work: POWERUP with RESET low,
// the wait, Programming Enable by SPI; a retry and a restart are a RESET
// pulse made of two POWERUPs (RESET high, then low), with no SCK edge.
// The clock is a period of 1 to 250 us that POWERUP stores, so a new rate
// is sent with a POWERUP that keeps RESET low: the chip stays enabled.
//
// Flash pages are loaded with FLASH_WRITE (no polling: a page-buffer load
// is not a write), written with 4C by SPI and waited for by polling, RDY/
// BSY where the part has it, else the page's last byte that differs from
// the values a busy location reads. A page still busy after ten times its
// wait is left to the verify, as the page write of a programmer with a
// fixed wait is. Block reads take the 16-bit byte address the firmware
// has: within each 128 KB bank (Load Extended Address selects it) the
// first 64 KB by FLASH_READ, the rest an SPI request a byte. No block
// crosses a 64 KB or a bank boundary, since the firmware's address would
// wrap. This programmer keeps track of the bank the chip has, from its own
// Load Extended Address and from any the session sends.
//
// EEPROM writes stay with the core: its page loads (one SPI request a
// byte, then one write a page) beat EEPROM_WRITE's byte writes, each as
// long as a page write, on every part with EEPROM pages (bench_usbtiny:
// 1.5 to 3.4 times as fast). On the parts that write EEPROM or flash a
// byte at a time the firmware's polling would be faster, but it gives up
// at its timeout without a word, where the core's fails the byte at its
// address or tells a chip that stays busy; so those stay with the core's
// instructions too.
#pragma once

#include "Programmer.h"
#include "UsbBus.h"

#include <memory>
#include <optional>
#include <string>

class CUsbtinyProgrammer : public CProgrammer {
public:
    // The shortest period safe for a factory-new chip on its 1 MHz clock
    // (phases over 2 us with the 10 % an RC oscillator may run slow).
    static constexpr BYTE kDefaultPeriodUs = 5;
    // The firmware counts a data stage in 8 bits (255 bytes at most); what
    // its USB side takes beyond 128 is not known.
    static constexpr UINT kMostBlockBytes = 128;

    CUsbtinyProgrammer(std::unique_ptr<platform::UsbDevice> pDevice, std::string strWhere);

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override;
    void Restart(std::uint64_t nResetWaitUs) override;
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t nHz) override;
    std::uint32_t SckHz() const override;
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    void SetPart(const PartInfo& part) override { m_pPart = &part; }
    std::string NotRespondingReason(EnableResult result) const override;

private:
    // One control transfer; throws CProgrammerError when it fails. The
    // bytes that came, or went.
    int Request(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data, bool bOut = false);
    // The same, throwing when fewer than all of data came.
    void RequestAll(BYTE byRequest, WORD wValue, WORD wIndex, std::span<BYTE> data);
    // ECHO, once a connection: the firmware answers as the USBtiny does.
    void Probe();
    void PowerUp(bool bResetHigh);
    void PulseReset();
    EnableResult EnterProgramming();
    BYTE Spi(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    // Load Extended Address where the chip has another bank than nBank.
    void SelectBank(UINT nBank);
    // The most a block request carries at the current period: fewer bytes
    // at a slow clock, so that no request holds the bus for long.
    UINT BlockBytes() const;
    // The length of each of the fewest such blocks that hold nBytes.
    std::size_t BlockLength(std::size_t nBytes) const;
    void ReadFlash(UINT nAddress, std::span<BYTE> data);
    void ReadInBlocks(BYTE byRequest, UINT nAddress, std::span<BYTE> data);
    void WaitForPage(UINT nAddress, std::span<const BYTE> page);
    unsigned TimeoutMs(std::size_t nBytes) const;

    std::unique_ptr<platform::UsbDevice> m_pDevice;
    std::string m_strWhere;
    const PartInfo* m_pPart = nullptr;
    BYTE m_byPeriodUs = kDefaultPeriodUs;
    bool m_bProbed = false;
    bool m_bDriven = false;
    std::uint64_t m_nResetWaitUs = 0;
    // The bank the chip's Load Extended Address holds; none: not known.
    std::optional<UINT> m_nBank;
};
