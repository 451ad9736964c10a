/*
 * Acts as an STK500 version 2 programmer: Answer takes one command body and returns the reply,
 * while Obey and its helpers clock instructions into the simulated chip and let simulated time
 * pass. Enter must succeed before commands 0x12 to 0x1D do anything, and Leave ends that state.
 * Program and Read both start at m_nAddress and move it on, so consecutive blocks need only one
 * address command. A mutex guards the lacking commands, the counts and the block records; the pin
 * work itself runs outside it.
 */
#include "Stk500v2Firmware.h"

#include <algorithm>

namespace simulator {

namespace {

enum : BYTE {
    kOk = 0x00,
    kValuePollTimeout = 0x80,
    kReadyPollTimeout = 0x81,
    kFailed = 0xC0,
    kUnknown = 0xC9,
};

// How long the firmware polls a location or RDY/BSY before it gives up:
// the model's own bound, well past any part's wait.
constexpr DWORD kLeastPollBoundMs = 50;
constexpr DWORD kPollBoundFactor = 4;
constexpr BYTE kHighByte = 0x08;
constexpr BYTE kLoadExtendedAddress = 0x4D;

// Most significant byte first. The span must hold at least four bytes; the caller checks the
// body's size beforehand.
std::uint32_t Field32(std::span<const BYTE> bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace

// m_byDuration is read from m_info because info has been moved from by then. That needs m_info
// declared before m_byDuration in the class, since members are initialized in declaration order.
Stk500v2Firmware::Stk500v2Firmware(platform::Machine& machine, ChipPins& chip, Stk500v2FirmwareInfo info)
    : m_machine(machine), m_chip(chip), m_info(std::move(info)), m_byDuration(m_info.byInitialDuration)
{
    // Released: RESET high, the target runs.
    m_chip.SetLines(m_lines);
}

// From then on Answer replies kUnknown for this command without reaching Obey, though it still
// counts it.
void Stk500v2Firmware::Lacks(BYTE byCommand)
{
    std::lock_guard lock(m_mutex);
    m_lacks.insert(byCommand);
}

int Stk500v2Firmware::Count(BYTE byCommand) const
{
    std::lock_guard lock(m_mutex);
    return m_counts[byCommand];
}

// Returns a copy made under the lock, so the caller can go through it while further commands add
// blocks.
std::vector<Stk500v2Firmware::Block> Stk500v2Firmware::Blocks() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks;
}

void Stk500v2Firmware::Record(BYTE byCommand, std::uint32_t nStart, UINT nBytes)
{
    std::lock_guard lock(m_mutex);
    m_blocks.push_back({byCommand, nStart, nBytes});
}

std::vector<BYTE> Stk500v2Firmware::Answer(std::span<const BYTE> body)
{
    if (body.empty())
        return {};
    {
        // The lock covers only this scope. Program and Read call Record, which takes the same
        // mutex, so holding it through Obey would lock it twice on one thread.
        std::lock_guard lock(m_mutex);
        ++m_counts[body[0]];
        if (m_lacks.contains(body[0]))
            return {body[0], kUnknown};
    }
    return Obey(body);
}

std::vector<BYTE> Stk500v2Firmware::Obey(std::span<const BYTE> body)
{
    const BYTE byCommand = body[0];
    switch (byCommand) {
    case 0x01: {
        std::vector<BYTE> answer = {0x01, kOk, static_cast<BYTE>(m_info.strSignOn.size())};
        answer.insert(answer.end(), m_info.strSignOn.begin(), m_info.strSignOn.end());
        return answer;
    }
    case 0x02:
    case 0x03:
        if (body.size() != (byCommand == 0x02 ? 3U : 2U))
            return {byCommand, kFailed};
        return Parameter(byCommand == 0x02, body[1], byCommand == 0x02 ? body[2] : BYTE{0});
    case 0x06:
        if (body.size() != 5)
            return {byCommand, kFailed};
        // The top bit is a flag, not part of the address: 80 01 00 00 means address 0x10000 with
        // m_bExtended set.
        m_nAddress = Field32(body.subspan(1)) & 0x7FFFFFFFU;
        m_bExtended = (body[1] & 0x80) != 0;
        // No bank has this number, so the next SelectBank sends its instruction even if the bank
        // is the one used before.
        m_nBank = -1;
        return {byCommand, kOk};
    case 0x10:
        return Enter(body);
    case 0x11:
        return Leave(body);
    default:
        break;
    }
    // Tested before the programming state, so an unknown command is answered kUnknown in either
    // state, and a known one sent too early kFailed.
    if (byCommand < 0x12 || byCommand > 0x1D)
        return {byCommand, kUnknown};
    if (!m_bProgramming)
        return {byCommand, kFailed};
    switch (byCommand) {
    case 0x12:
        return ChipErase(body);
    case 0x13:
    case 0x15:
        return Program(body);
    case 0x14:
    case 0x16:
        return Read(body);
    case 0x17:
    case 0x19:
        if (body.size() != 5)
            return {byCommand, kFailed};
        // What the chip shifts back is dropped; the second kOk says nothing about whether the
        // write took effect.
        Instruction(body[1], body[2], body[3], body[4]);
        return {byCommand, kOk, kOk};
    case 0x18:
    case 0x1A:
    case 0x1B:
    case 0x1C: {
        // body[1] says which of the four returned bytes to report, counted from 1. The range check
        // keeps the index below inside byIn, and the size check makes sure four instruction bytes
        // follow.
        if (body.size() != 6 || body[1] < 1 || body[1] > 4)
            return {byCommand, kFailed};
        BYTE byIn[4] = {};
        Instruction(&body[2], byIn);
        return {byCommand, kOk, byIn[body[1] - 1], kOk};
    }
    case 0x1D:
        return SpiMulti(body);
    default:
        break;
    }
    return {byCommand, kUnknown};
}

std::vector<BYTE> Stk500v2Firmware::Parameter(bool bSet, BYTE byParameter, BYTE byValue)
{
    const BYTE byCommand = bSet ? 0x02 : 0x03;
    if (bSet) {
        if (byParameter != 0x98)
            return {byCommand, kFailed};
        // Only stored: the running SCK phase stays as it is until Enter computes it again.
        m_byDuration = byValue;
        return {byCommand, kOk};
    }
    switch (byParameter) {
    case 0x90:
        return {byCommand, kOk, m_info.byHardware};
    case 0x91:
        return {byCommand, kOk, m_info.bySoftwareMajor};
    case 0x92:
        return {byCommand, kOk, m_info.bySoftwareMinor};
    case 0x98:
        return {byCommand, kOk, m_byDuration};
    case 0x94:
        // A programmer that does not measure the target answers kFailed, just as for a parameter
        // it does not know.
        if (m_info.bMeasuresTarget)
            return {byCommand, kOk, m_byTargetTenths};
        break;
    case 0xA1:
        if (m_info.bMeasuresTarget)
            return {byCommand, kOk, m_byTargetConnection};
        break;
    default:
        break;
    }
    return {byCommand, kFailed};
}

std::vector<BYTE> Stk500v2Firmware::Enter(std::span<const BYTE> body)
{
    // The command byte, seven settings and the four instruction bytes at 8 to 11.
    if (body.size() != 12)
        return {0x10, kFailed};
    const BYTE byTimeoutMs = body[1];
    const BYTE byStabMs = body[2];
    const BYTE byCmdExeMs = body[3];
    const BYTE bySynchLoops = body[4];
    const BYTE byByteDelayMs = body[5];
    const BYTE byPollValue = body[6];
    const BYTE byPollIndex = body[7];
    // Cleared first, so every failing way out below leaves programming mode off, even if it was on
    // before.
    m_bProgramming = false;
    m_lines.bPowered = m_byTargetTenths != 0;
    if (!m_lines.bPowered) {
        // Nothing to drive the lines at: the programmer does not try.
        m_byTargetConnection = 0x10;
        m_chip.SetLines(m_lines);
        return {0x10, kFailed};
    }
    m_byTargetConnection = 0x00;
    // Half an SCK period in nanoseconds: 100 kHz gives 5000. The lower bound of 1 Hz prevents a
    // division by zero, and its 500,000,000 still fits in 32 bits.
    m_nPhaseNs = static_cast<std::uint32_t>(500'000'000ULL / std::max<std::uint32_t>(SckHz(), 1));
    m_lines.bReset = false;
    m_lines.bSck = false;
    m_lines.bMosi = false;
    Drive();
    Delay(byStabMs);
    const std::uint64_t nStartUs = m_machine.Microseconds();
    for (int nAttempt = 0; nAttempt < bySynchLoops; ++nAttempt) {
        // The timeout is looked at only between attempts, so the first one always runs and a
        // started one is finished. With bySynchLoops at 0 there is no attempt and Enter fails.
        if (nAttempt > 0 && m_machine.Microseconds() - nStartUs > std::uint64_t{byTimeoutMs} * 1000)
            break;
        BYTE byIn[4] = {};
        for (int n = 0; n < 4; ++n) {
            if (n > 0)
                Delay(byByteDelayMs);
            byIn[n] = Exchange(body[8 + n]);
        }
        Delay(byCmdExeMs);
        // Index 0 accepts the chip unchecked. Otherwise the index counts from 1, so 3 compares
        // byIn[2]; one above 4 never matches, and the order of the tests keeps it from reading
        // past byIn.
        if (byPollIndex == 0 || (byPollIndex <= 4 && byIn[byPollIndex - 1] == byPollValue)) {
            // Returns with RESET still low, which the commands that follow depend on; Leave raises
            // it.
            m_bProgramming = true;
            return {0x10, kOk};
        }
        // The retry pulse: one SCK pulse moves the chip's framing by a bit.
        Phase();
        m_lines.bSck = true;
        Drive();
        Phase();
        m_lines.bSck = false;
        Drive();
    }
    // After the last failed attempt RESET is released, so the target is not left held in reset.
    m_lines.bReset = true;
    Drive();
    return {0x10, kFailed};
}

std::vector<BYTE> Stk500v2Firmware::Leave(std::span<const BYTE> body)
{
    if (body.size() != 3)
        return {0x11, kFailed};
    // Obey calls this without asking for programming mode, so it also works after a failed Enter.
    // The first delay passes before RESET rises, the second after it.
    Delay(body[1]);
    m_lines.bReset = true;
    m_lines.bSck = false;
    m_lines.bMosi = false;
    Drive();
    m_bProgramming = false;
    Delay(body[2]);
    return {0x11, kOk};
}

std::vector<BYTE> Stk500v2Firmware::ChipErase(std::span<const BYTE> body)
{
    if (body.size() != 7)
        return {0x12, kFailed};
    Instruction(body[3], body[4], body[5], body[6]);
    // With 1 the firmware polls RDY/BSY, and body[1] only helps set the bound; with any other
    // value body[1] is the fixed wait in milliseconds.
    if (body[2] == 1)
        return {0x12, WaitReady(PollBoundMs(body[1])) ? kOk : kReadyPollTimeout};
    Delay(body[1]);
    return {0x12, kOk};
}

// Flash counts in words, two data bytes each: index 5 from word 0x0100 goes to word 0x0102 with
// the high-byte bit set in the opcode. The EEPROM address counts bytes and needs no such bit.
void Stk500v2Firmware::ProgramByte(bool bFlash, BYTE byCmd1, UINT nIndex, BYTE byData)
{
    if (!bFlash) {
        const std::uint32_t nByte = m_nAddress + nIndex;
        Instruction(byCmd1, static_cast<BYTE>(nByte >> 8), static_cast<BYTE>(nByte), byData);
        return;
    }
    const std::uint32_t nWord = m_nAddress + nIndex / 2;
    SelectBank(nWord);
    const BYTE byHigh = (nIndex & 1) != 0 ? kHighByte : 0;
    Instruction(static_cast<BYTE>(byCmd1 | byHigh), static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), byData);
}

std::vector<BYTE> Stk500v2Firmware::Program(std::span<const BYTE> body)
{
    const BYTE byCommand = body[0];
    // The first test makes sure the length bytes exist before the second reads them. The body must
    // match exactly: a length of 01 00 calls for 266 bytes.
    if (body.size() < 10 || body.size() != 10 + (UINT{body[1]} << 8 | body[2]))
        return {byCommand, kFailed};
    const bool bFlash = byCommand == 0x13;
    // The busy value sits in body[8] for flash and body[9] for EEPROM. block.data is a view into
    // body, so the block must not outlive this call.
    const ProgramBlock block = {
        bFlash, body[3], body[4], body[5], body[6], body[7], bFlash ? body[8] : body[9], body.subspan(10), m_nAddress};
    Record(byCommand, m_nAddress, static_cast<UINT>(block.data.size()));
    const BYTE byStatus = (block.byMode & 0x01) != 0 ? WritePageMode(block) : WriteWordMode(block);
    // Moved on whatever the status is, even after a poll timeout. 256 bytes of flash are 128
    // words, while the EEPROM address grows by 256.
    m_nAddress = block.nStart + static_cast<std::uint32_t>(bFlash ? block.data.size() / 2 : block.data.size());
    return {byCommand, byStatus};
}

BYTE Stk500v2Firmware::WritePageMode(const ProgramBlock& block)
{
    for (UINT n = 0; n < block.data.size(); ++n)
        ProgramByte(block.bFlash, block.byCmd1, n, block.data[n]);
    // Without this bit the bytes stay in the chip's page buffer and no page write is sent, so a
    // page can arrive in several blocks.
    if ((block.byMode & 0x80) == 0)
        return kOk;
    // Loading may have ended in a later bank than the block began in; the page write needs the
    // bank of its start address.
    if (block.bFlash)
        SelectBank(block.nStart);
    Instruction(block.byCmd2, static_cast<BYTE>(block.nStart >> 8), static_cast<BYTE>(block.nStart), 0x00);
    // If several wait bits are set, RDY/BSY polling (0x40) wins over value polling (0x20), and
    // that over the plain delay (0x10). With none of them there is no wait.
    if ((block.byMode & 0x40) != 0)
        return WaitReady(PollBoundMs(block.byDelayMs)) ? kOk : kReadyPollTimeout;
    if ((block.byMode & 0x20) == 0) {
        if ((block.byMode & 0x10) != 0)
            Delay(block.byDelayMs);
        return kOk;
    }
    // The first byte of the block that does not read as busy.
    const auto it =
        std::find_if(block.data.begin(), block.data.end(), [&block](BYTE by) { return by != block.byBusy; });
    // If all the data equals the busy value, a read cannot tell a finished write from a running
    // one, so the fixed delay takes the place of polling.
    if (it == block.data.end()) {
        Delay(block.byDelayMs);
        return kOk;
    }
    const auto nIndex = static_cast<UINT>(it - block.data.begin());
    // For flash, index 3 is the high byte of word nStart + 1; for EEPROM it is simply byte nStart
    // + 3.
    const std::uint32_t nAt = block.bFlash ? block.nStart + nIndex / 2 : block.nStart + nIndex;
    return WaitValue(block.bFlash, block.byCmd3, nAt, (nIndex & 1) != 0, block.byBusy, block.byDelayMs)
               ? kOk
               : kValuePollTimeout;
}

BYTE Stk500v2Firmware::WriteWordMode(const ProgramBlock& block)
{
    for (UINT n = 0; n < block.data.size(); ++n) {
        ProgramByte(block.bFlash, block.byCmd1, n, block.data[n]);
        const std::uint32_t nAt = block.bFlash ? block.nStart + n / 2 : block.nStart + n;
        // Each byte is waited for on its own, and the first timeout leaves the rest of the block
        // unwritten. Under value polling (0x04), a byte equal to the busy value falls through to
        // the fixed delay, because the mask 0x0E includes that bit.
        if ((block.byMode & 0x08) != 0) {
            if (!WaitReady(PollBoundMs(block.byDelayMs)))
                return kReadyPollTimeout;
        } else if ((block.byMode & 0x04) != 0 && block.data[n] != block.byBusy) {
            if (!WaitValue(block.bFlash, block.byCmd3, nAt, (n & 1) != 0, block.byBusy, block.byDelayMs))
                return kValuePollTimeout;
        } else if ((block.byMode & 0x0E) != 0) {
            Delay(block.byDelayMs);
        }
    }
    return kOk;
}

DWORD Stk500v2Firmware::PollBoundMs(BYTE byDelayMs)
{
    // A delay of 10 ms gives 40 and is raised to 50; 20 ms gives 80.
    return std::max<DWORD>(kPollBoundFactor * byDelayMs, kLeastPollBoundMs);
}

bool Stk500v2Firmware::WaitValue(bool bFlash, BYTE byCmd3, std::uint32_t nAddress, bool bHigh, BYTE byBusy,
                                 BYTE byDelayMs)
{
    const std::uint64_t nStartUs = m_machine.Microseconds();
    const std::uint64_t nBoundUs = std::uint64_t{PollBoundMs(byDelayMs)} * 1000;
    for (;;) {
        // Taken before the read, so one more read always follows once the bound has passed. A
        // write that finished during a slow poll is therefore not reported as a timeout.
        const bool bLate = m_machine.Microseconds() - nStartUs > nBoundUs;
        if (bFlash)
            SelectBank(nAddress);
        const BYTE byRead = Instruction(static_cast<BYTE>(byCmd3 | (bFlash && bHigh ? kHighByte : 0)),
                                        static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress), 0x00);
        // Any value other than the busy one ends the wait; it is not compared with the byte
        // written.
        if (byRead != byBusy)
            return true;
        if (bLate)
            return false;
    }
}

bool Stk500v2Firmware::WaitReady(DWORD dwBoundMs)
{
    const std::uint64_t nStartUs = m_machine.Microseconds();
    for (;;) {
        const bool bLate = m_machine.Microseconds() - nStartUs > std::uint64_t{dwBoundMs} * 1000;
        // Bit 0 of the fourth byte back is 1 while the chip is busy. As in WaitValue, the chip is
        // asked once more after the bound has passed.
        if ((Instruction(0xF0, 0x00, 0x00, 0x00) & 0x01) == 0)
            return true;
        if (bLate)
            return false;
    }
}

std::vector<BYTE> Stk500v2Firmware::Read(std::span<const BYTE> body)
{
    const BYTE byCommand = body[0];
    if (body.size() != 4)
        return {byCommand, kFailed};
    const bool bFlash = byCommand == 0x14;
    const UINT nBytes = UINT{body[1]} << 8 | body[2];
    const BYTE byCmd1 = body[3];
    // Recorded before the address moves on, so the block shows where the read began.
    Record(byCommand, m_nAddress, nBytes);
    std::vector<BYTE> answer = {byCommand, kOk};
    for (UINT n = 0; n < nBytes; ++n) {
        if (bFlash) {
            const std::uint32_t nWord = m_nAddress + n / 2;
            SelectBank(nWord);
            answer.push_back(Instruction(static_cast<BYTE>(byCmd1 | ((n & 1) != 0 ? kHighByte : 0)),
                                         static_cast<BYTE>(nWord >> 8), static_cast<BYTE>(nWord), 0x00));
        } else {
            const std::uint32_t nByte = m_nAddress + n;
            answer.push_back(Instruction(byCmd1, static_cast<BYTE>(nByte >> 8), static_cast<BYTE>(nByte), 0x00));
        }
    }
    // In words for flash, so a read of 256 bytes moves it by 128.
    m_nAddress += bFlash ? nBytes / 2 : nBytes;
    answer.push_back(kOk);
    return answer;
}

std::vector<BYTE> Stk500v2Firmware::SpiMulti(std::span<const BYTE> body)
{
    // Four header bytes and exactly as many data bytes as body[1] announces.
    if (body.size() < 4 || body.size() != 4U + body[1])
        return {0x1D, kFailed};
    const UINT nTx = body[1];
    const UINT nRx = body[2];
    const UINT nRxStart = body[3];
    std::vector<BYTE> answer = {0x1D, kOk};
    // Runs until both directions are done, sending zeros once the data is used up. Sending 4 bytes
    // and receiving 2 from position 4 takes six exchanges and returns the last two.
    for (UINT n = 0; n < std::max(nTx, nRxStart + nRx); ++n) {
        const BYTE byIn = Exchange(n < nTx ? body[4 + n] : BYTE{0x00});
        if (n >= nRxStart && n < nRxStart + nRx)
            answer.push_back(byIn);
    }
    answer.push_back(kOk);
    return answer;
}

void Stk500v2Firmware::SelectBank(std::uint32_t nWord)
{
    // Without the flag from the address command no bank instruction is sent, and only the low 16
    // bits of the word address reach the chip.
    if (!m_bExtended)
        return;
    const int nBank = static_cast<int>(nWord >> 16);
    // Remembering the bank keeps this to one extra instruction per change of 64K words, although
    // it is called for each flash byte.
    if (nBank == m_nBank)
        return;
    m_nBank = nBank;
    Instruction(kLoadExtendedAddress, 0x00, static_cast<BYTE>(nBank), 0x00);
}

void Stk500v2Firmware::Delay(DWORD dwMilliseconds)
{
    if (dwMilliseconds != 0)
        m_machine.Sleep(dwMilliseconds);
}

void Stk500v2Firmware::Drive() { m_chip.SetLines(m_lines); }

void Stk500v2Firmware::Phase() { m_machine.DelayUntilNanoseconds(m_machine.Nanoseconds() + m_nPhaseNs); }

BYTE Stk500v2Firmware::Exchange(BYTE byOut)
{
    BYTE byIn = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        // MOSI changes while SCK is low and stays put for a whole phase before the rising edge.
        m_lines.bMosi = ((byOut >> nBit) & 1) != 0;
        Drive();
        Phase();
        // MISO is read right after this edge, before the high phase passes.
        m_lines.bSck = true;
        Drive();
        // A MISO nothing drives reads high.
        byIn = static_cast<BYTE>((byIn << 1) | (m_chip.Miso().value_or(true) ? 1 : 0));
        Phase();
        m_lines.bSck = false;
        Drive();
    }
    return byIn;
}

void Stk500v2Firmware::Instruction(const BYTE byOut[4], BYTE byIn[4])
{
    // Both directions move together: byIn[n] is what the chip shifted out while byOut[n] went in,
    // so it can only answer bytes sent before it.
    for (int n = 0; n < 4; ++n)
        byIn[n] = Exchange(byOut[n]);
}

BYTE Stk500v2Firmware::Instruction(BYTE by1, BYTE by2, BYTE by3, BYTE by4)
{
    const BYTE byOut[4] = {by1, by2, by3, by4};
    BYTE byIn[4] = {};
    Instruction(byOut, byIn);
    return byIn[3];
}

}  // namespace simulator
