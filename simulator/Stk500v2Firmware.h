// The STK500 version 2 command set as a programmer's firmware carries it
// out on a simulated chip's pins: the one model that the simulated AVRISP
// mkII (on USB) and the simulated serial programmer (behind its framing)
// share. It takes one command body and gives its one answer body.
//
// What it models, from the command set's description: SIGN_ON; the
// parameters (the versions, VTARGET, SCK_DURATION, which takes effect at
// the next ENTER_PROGMODE_ISP, and the mkII's STATUS_TGT_CONN); LOAD_ADDRESS
// with its advance (words for flash, bytes for EEPROM) and bit 31, after
// which Load Extended Address (4D) goes before the next flash access and
// again at each 64 K-word boundary crossed; ENTER_PROGMODE_ISP with its
// fields (RESET and SCK low for stabDelay, synchLoops attempts within the
// timeout, the byte at pollIndex judged, 0: none, an SCK pulse between
// failed attempts, cmdexeDelay after each); LEAVE_PROGMODE_ISP;
// CHIP_ERASE_ISP with its wait or RDY/BSY polling; PROGRAM_FLASH_ISP and
// PROGRAM_EEPROM_ISP in page and word mode with each completion check
// (timed, value polling on the first byte that is not the busy value,
// RDY/BSY), bounded (status 80, 81); the block reads; the fuse, lock,
// signature and calibration commands; SPI_MULTI. Every ISP byte is clocked
// on the pins at the rate SCK_DURATION gives on this programmer, on the
// machine's clock, as are the delays and polls. ISP commands outside
// programming mode fail (C0).
//
// Its faults: no target supply (ENTER_PROGMODE_ISP fails, STATUS_TGT_CONN
// 10, VTARGET 0, the chip unpowered), and commands this firmware lacks
// (answered C9, as is any id it does not know).
#pragma once

#include "ChipPins.h"
#include "Machine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace simulator {

struct Stk500v2FirmwareInfo {
    std::string strSignOn;
    BYTE byHardware = 1;
    BYTE bySoftwareMajor = 1;
    BYTE bySoftwareMinor = 0;
    // The rate this programmer clocks at for an SCK_DURATION value.
    std::function<std::uint32_t(BYTE)> sckHz;
    // The value it starts with (it keeps its last one).
    BYTE byInitialDuration = 2;
    // VTARGET and STATUS_TGT_CONN are answered (the mkII); else both fail.
    bool bMeasuresTarget = false;
};

class Stk500v2Firmware {
public:
    // A block read or page write: the command, where it began (the word
    // address for flash, the byte address for EEPROM) and its length.
    struct Block {
        BYTE byCommand;
        std::uint32_t nStart;
        UINT nBytes;
    };

    Stk500v2Firmware(platform::Machine& machine, ChipPins& chip, Stk500v2FirmwareInfo info);

    std::vector<BYTE> Answer(std::span<const BYTE> body);

    // --- faults
    // The target's supply in tenths of a volt; 0: none.
    void SetTargetTenths(BYTE byTenths) { m_byTargetTenths = byTenths; }
    // A command this firmware does not have: answered C9.
    void Lacks(BYTE byCommand);

    // --- records
    std::uint32_t SckHz() const { return m_info.sckHz(m_byDuration); }
    BYTE SckDuration() const { return m_byDuration; }
    bool InProgrammingMode() const { return m_bProgramming; }
    int Count(BYTE byCommand) const;
    std::vector<Block> Blocks() const;

private:
    std::vector<BYTE> Obey(std::span<const BYTE> body);
    std::vector<BYTE> Parameter(bool bSet, BYTE byParameter, BYTE byValue);
    std::vector<BYTE> Enter(std::span<const BYTE> body);
    std::vector<BYTE> Leave(std::span<const BYTE> body);
    std::vector<BYTE> ChipErase(std::span<const BYTE> body);
    // A PROGRAM_FLASH_ISP or PROGRAM_EEPROM_ISP's fields.
    struct ProgramBlock {
        bool bFlash;
        BYTE byMode;
        BYTE byDelayMs;
        BYTE byCmd1;
        BYTE byCmd2;
        BYTE byCmd3;
        BYTE byBusy;
        std::span<const BYTE> data;
        std::uint32_t nStart;
    };
    std::vector<BYTE> Program(std::span<const BYTE> body);
    // The block in page mode, or in word mode; the status.
    BYTE WritePageMode(const ProgramBlock& block);
    BYTE WriteWordMode(const ProgramBlock& block);
    static DWORD PollBoundMs(BYTE byDelayMs);
    std::vector<BYTE> Read(std::span<const BYTE> body);
    std::vector<BYTE> SpiMulti(std::span<const BYTE> body);
    // Loads or writes byte nIndex of a block at the current address.
    void ProgramByte(bool bFlash, BYTE byCmd1, UINT nIndex, BYTE byData);
    bool WaitValue(bool bFlash, BYTE byCmd3, std::uint32_t nAddress, bool bHigh, BYTE byBusy, BYTE byDelayMs);
    bool WaitReady(DWORD dwBoundMs);
    void Delay(DWORD dwMilliseconds);
    // Load Extended Address before a flash access where it is due.
    void SelectBank(std::uint32_t nWord);
    void Record(BYTE byCommand, std::uint32_t nStart, UINT nBytes);

    BYTE Exchange(BYTE byOut);
    void Instruction(const BYTE byOut[4], BYTE byIn[4]);
    BYTE Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4);
    void Phase();
    void Drive();

    platform::Machine& m_machine;
    ChipPins& m_chip;
    Stk500v2FirmwareInfo m_info;
    ChipLines m_lines;
    std::atomic<BYTE> m_byDuration;
    // The half period of the rate entered with.
    std::uint32_t m_nPhaseNs = 0;
    std::atomic<bool> m_bProgramming{false};
    std::atomic<BYTE> m_byTargetTenths{50};
    BYTE m_byTargetConnection = 0x00;
    std::uint32_t m_nAddress = 0;
    bool m_bExtended = false;
    int m_nBank = -1;
    mutable std::mutex m_mutex;
    std::set<BYTE> m_lacks;
    std::vector<int> m_counts = std::vector<int>(256, 0);
    std::vector<Block> m_blocks;
};

}  // namespace simulator
