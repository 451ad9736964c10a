// A programmer that speaks the STK500 version 2 command set (the AVRISP
// mkII on USB, the STK500 and its kind on a serial port) as the session's
// programmer, through a transport that carries the bodies.
//
// The programmer does what it can itself, each a command and its answer:
// whole flash and EEPROM pages (PROGRAM_FLASH_ISP, PROGRAM_EEPROM_ISP, one
// page a command, with the part's completion check: RDY/BSY polling where
// the part has it, else value polling with its busy values, each with the
// part's wait as the delay), block reads of at most 256 bytes
// (READ_FLASH_ISP, READ_EEPROM_ISP), the chip erase with the part's erase
// wait (CHIP_ERASE_ISP), the signature, fuse, lock and calibration reads
// and the fuse and lock writes by their own commands; every other
// instruction goes as SPI_MULTI. LOAD_ADDRESS is sent only where the
// programmer's own address, which advances with each command, is not
// already there; it carries bit 31 on parts above 64 K words, and no block
// read or page write crosses a 64 K-word bank or wraps.
//
// SCK_DURATION is set before every ENTER_PROGMODE_ISP (it takes effect
// there; a programmer keeps the last value it had). A new rate chosen while
// the chip is enabled is entered at once; a chip that does not answer at it
// is entered again at the rate it had. ENTER_PROGMODE_ISP judges the
// Programming Enable echo by its third byte (53), never by an echo of the
// first two; a restart leaves and enters again without judging it. After a
// failed entry the mkII's STATUS_TGT_CONN says why, in words. Programming
// mode is left (LEAVE_PROGMODE_ISP) at every disconnect and when the
// programmer goes, whatever the path: a programmer left in it holds the
// target in reset.
//
// Outside programming mode (the programmer refused it: no target power,
// no chip) nothing is sent to the chip: an instruction reads as an undriven
// MISO does, all ones, and blocks and pages are left to the core. An
// answer that is not the answer to the command (another id, the wrong
// length, a status that is not OK) throws CProgrammerError naming the
// command and what to do; nothing is ever taken for a chip's answer.
#pragma once

#include "Stk500v2Sck.h"
#include "Stk500v2Transport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What differs between the programmers that speak the set.
struct CStk500v2Model {
    // "AVRISP mkII", for messages.
    std::string strKind;
    SckTable sckTable = SckTable::Stk500;
    // VTARGET is a measurement of the target's supply (the mkII), to be
    // warned about when low; else it is reported only where it is given.
    bool bMeasuresTarget = false;
    // STATUS_TGT_CONN says why ENTER_PROGMODE_ISP failed.
    bool bTellsTargetConnection = false;
};

class CStk500v2Programmer : public CProgrammer {
public:
    // The rate for a factory-new chip on its 1 MHz clock, which needs SCK
    // phases over 2 us.
    static constexpr std::uint32_t kSafeSckHz = 125000;
    // The target voltage, in tenths of a volt, below which no part runs.
    static constexpr BYTE kLowestTargetTenths = 18;
    // The longest data a block read or page write carries.
    static constexpr UINT kMostBlockBytes = 256;

    CStk500v2Programmer(std::unique_ptr<CStk500v2Transport> pTransport, CStk500v2Model model);
    ~CStk500v2Programmer() override;
    CStk500v2Programmer(const CStk500v2Programmer&) = delete;
    CStk500v2Programmer& operator=(const CStk500v2Programmer&) = delete;

    // SIGN_ON, the hardware and firmware versions and the target voltage;
    // throws CProgrammerError when the programmer does not sign on.
    void Start();
    // "AVRISP_MK2, hardware 1, firmware 1.13, target 5.0 V", for info.
    std::string Identity() const;
    // A warning for the user (the target's supply too low); empty: none.
    std::string Warning() const;
    std::string Where() const { return m_pTransport->Where(); }
    // Commands sent so far.
    std::uint64_t Commands() const { return m_nCommands; }
    // The SCK_DURATION value in use.
    BYTE SckDuration() const { return m_bySckDuration; }

    EnableResult Connect(std::uint64_t nResetWaitUs) override;
    EnableResult Enable() override;
    void Restart(std::uint64_t nResetWaitUs) override;
    void Transmit(const BYTE byOut[4], BYTE byIn[4]) override;
    void Disconnect() override;
    std::uint32_t SetSckLimit(std::uint32_t nHz) override;
    std::uint32_t SckHz() const override;
    bool ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data) override;
    bool WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page) override;
    void SetPart(const PartInfo& part) override;
    std::string NotRespondingReason(EnableResult result) const override;

private:
    // One command; the answer, its id checked and its status OK, of exactly
    // nAnswer bytes (id and status included).
    std::vector<BYTE> Command(const std::vector<BYTE>& body, std::size_t nAnswer, const char* pszWhat,
                              unsigned nExtraMs = 0);
    // One command whose status the caller judges: the answer, id checked.
    std::vector<BYTE> Exchange(const std::vector<BYTE>& body, const char* pszWhat, unsigned nExtraMs = 0);
    [[noreturn]] void Refused(const std::vector<BYTE>& answer, const char* pszWhat) const;
    std::optional<BYTE> GetParameter(BYTE byParameter);
    void SetParameter(BYTE byParameter, BYTE byValue, const char* pszWhat);
    // SCK_DURATION, then ENTER_PROGMODE_ISP judging the echo at byPollIndex
    // (0: not judged).
    EnableResult Enter(BYTE byPollIndex);
    void Leave();
    // One four-byte instruction, all four bytes back.
    void SpiMulti(const BYTE byOut[4], BYTE byIn[4]);
    // One READ_FLASH_ISP or READ_EEPROM_ISP of nLength bytes from nAddress
    // (a byte address); the bytes.
    std::vector<BYTE> ReadChunk(bool bFlash, UINT nAddress, UINT nLength);
    // LOAD_ADDRESS, unless the programmer's address is there already.
    void LoadAddress(std::uint32_t nAddress);
    // Enters programming mode at a rate chosen since the last entry.
    void ApplyRate();
    // Each instruction is 32 SCK periods: the time nBytes such take.
    unsigned SckMs(std::size_t nInstructions) const;
    std::vector<BYTE> PageCommand(Memory memory, std::span<const BYTE> page) const;

    std::unique_ptr<CStk500v2Transport> m_pTransport;
    CStk500v2Model m_model;
    const PartInfo* m_pPart = nullptr;
    std::string m_strSignOn;
    std::optional<BYTE> m_byHardware;
    std::optional<BYTE> m_bySoftwareMajor;
    std::optional<BYTE> m_bySoftwareMinor;
    std::optional<BYTE> m_byTargetTenths;
    BYTE m_bySckDuration;
    // The value the programmer has, set before the last entry.
    std::optional<BYTE> m_byDurationSet;
    BYTE m_byStabDelayMs = 100;
    // ENTER_PROGMODE_ISP sent since the last LEAVE, and whether it took.
    bool m_bProgramming = false;
    bool m_bEnabled = false;
    BYTE m_byPollIndex = 3;
    // STATUS_TGT_CONN after the last failed entry.
    std::optional<BYTE> m_byTargetConnection;
    // Where the programmer's address is, when known.
    std::optional<std::uint32_t> m_nAddress;
    bool m_bBroken = false;
    std::uint64_t m_nCommands = 0;
};
