#include "Stk500v2Programmer.h"

#include "Parts.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

enum Command : BYTE {
    kSignOn = 0x01,
    kSetParameter = 0x02,
    kGetParameter = 0x03,
    kLoadAddress = 0x06,
    kEnterProgmode = 0x10,
    kLeaveProgmode = 0x11,
    kProgramFlash = 0x13,
    kReadFlash = 0x14,
    kProgramEeprom = 0x15,
    kReadEeprom = 0x16,
    kSpiMulti = 0x1D,
};

enum Status : BYTE {
    kOk = 0x00,
    kValuePollTimeout = 0x80,
    kReadyPollTimeout = 0x81,
    kParametersMissing = 0x82,
    kFailed = 0xC0,
    kChecksumError = 0xC1,
    kUnknownCommand = 0xC9,
    kClockError = 0xCC,
};

enum Parameter : BYTE {
    kHardwareVersion = 0x90,
    kSoftwareMajor = 0x91,
    kSoftwareMinor = 0x92,
    kTargetVoltage = 0x94,
    kSckDuration = 0x98,
    kTargetConnection = 0xA1,
};

// ENTER_PROGMODE_ISP's timing, as the vendor's part descriptions give it
// for the classic parts: the whole command's limit, the wait after each
// attempt, the attempts; Programming Enable's echo comes in the third byte.
constexpr BYTE kEnterTimeoutMs = 200;
constexpr BYTE kCommandDelayMs = 25;
constexpr BYTE kSyncLoops = 32;
constexpr BYTE kEchoValue = 0x53;
constexpr BYTE kEchoIndex = 3;
constexpr BYTE kLeaveDelayMs = 1;
// Bit 31 of LOAD_ADDRESS: the programmer sends Load Extended Address.
constexpr std::uint32_t kExtendedAddress = 0x80000000U;
constexpr UINT kBankWords = PartInfo::kWordsPerBank;

// PROGRAM_*_ISP's mode byte: page mode, a page write at the end of the
// block, and the completion check.
constexpr BYTE kPageMode = 0x01;
constexpr BYTE kWritePage = 0x80;
constexpr BYTE kPageTimed = 0x10;
constexpr BYTE kPageValuePolling = 0x20;
constexpr BYTE kPageReadyPolling = 0x40;

constexpr BYTE kLoadFlash = 0x40;
constexpr BYTE kWriteFlashPage = 0x4C;
constexpr BYTE kReadFlashLow = 0x20;
constexpr BYTE kLoadEepromPage = 0xC1;
constexpr BYTE kWriteEepromPage = 0xC2;
constexpr BYTE kReadEepromByte = 0xA0;

// An answer may take this long beyond the programmer's own work: the bus
// or the line, a busy host.
constexpr unsigned kAnswerMarginMs = 1000;

std::string Hex(std::span<const BYTE> bytes)
{
    std::string strText;
    for (const BYTE by : bytes) {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%s%02X", strText.empty() ? "" : " ", by);
        strText += szByte;
    }
    return strText;
}

// A wait of nMicroseconds with the session's margin, in whole milliseconds
// as the commands carry them.
BYTE DelayMs(std::uint32_t nMicroseconds)
{
    const std::uint64_t nMs = (std::uint64_t{nMicroseconds} * (100 + kWaitMarginPercent) / 100 + 999) / 1000;
    return static_cast<BYTE>(std::clamp<std::uint64_t>(nMs, 1, 255));
}

std::string KHz(std::uint32_t nHz)
{
    char szText[32];
    if (nHz >= 1000)
        std::snprintf(szText, sizeof szText, "%.1f kHz", nHz / 1000.0);
    else
        std::snprintf(szText, sizeof szText, "%u Hz", static_cast<unsigned>(nHz));
    return szText;
}

}  // namespace

CStk500v2Programmer::CStk500v2Programmer(std::unique_ptr<CStk500v2Transport> pTransport, CStk500v2Model model)
    : m_pTransport(std::move(pTransport)),
      m_model(std::move(model)),
      m_bySckDuration(SckDurationFor(m_model.sckTable, kSafeSckHz))
{
}

// This class's own Disconnect, as no derived one is left by now.
CStk500v2Programmer::~CStk500v2Programmer() { CStk500v2Programmer::Disconnect(); }

std::vector<BYTE> CStk500v2Programmer::Exchange(const std::vector<BYTE>& body, const char* pszWhat, unsigned nExtraMs)
{
    if (m_bBroken)
        throw CProgrammerError(m_pTransport->Where() + " is no longer reachable; repeat the command");
    ++m_nCommands;
    std::vector<BYTE> answer;
    try {
        answer = m_pTransport->Exchange(body, kAnswerMarginMs + nExtraMs, pszWhat);
    } catch (const CProgrammerError&) {
        m_bBroken = true;
        throw;
    }
    if (answer.size() < 2 || answer[0] != body[0])
        throw CProgrammerError(m_pTransport->Where() + " answered " + pszWhat + " with " +
                               (answer.empty() ? std::string("nothing") : Hex(answer)) +
                               ", which is not its answer: check that this is an STK500 version 2 programmer, and "
                               "repeat the command");
    return answer;
}

void CStk500v2Programmer::Refused(const std::vector<BYTE>& answer, const char* pszWhat) const
{
    const std::string strWhere = m_pTransport->Where();
    switch (answer[1]) {
    case kUnknownCommand:
        throw CProgrammerError(strWhere + " does not know " + pszWhat +
                               " (status C9): its firmware lacks the command; update the programmer's firmware");
    case kFailed:
        throw CProgrammerError(strWhere + " failed " + pszWhat +
                               " (status C0): is the chip still connected and powered? Repeat the command");
    case kValuePollTimeout:
    case kReadyPollTimeout:
        throw CProgrammerError(strWhere + ": the chip stayed busy after " + pszWhat + " (status " +
                               Hex(std::span<const BYTE>(answer).subspan(1, 1)) +
                               ", polling ran out): check the chip's supply and repeat the command");
    case kChecksumError:
        throw CProgrammerError(strWhere + " kept finding checksum errors in " + pszWhat +
                               ": the line is noisy or at the wrong baud rate (--baud)");
    case kParametersMissing:
    case kClockError:
    default:
        break;
    }
    throw CProgrammerError(strWhere + " refused " + pszWhat + " with status " +
                           Hex(std::span<const BYTE>(answer).subspan(1, 1)) +
                           ": repeat the command; if it stays, the programmer does not support this");
}

std::vector<BYTE> CStk500v2Programmer::Command(const std::vector<BYTE>& body, std::size_t nAnswer, const char* pszWhat,
                                               unsigned nExtraMs)
{
    std::vector<BYTE> answer = Exchange(body, pszWhat, nExtraMs);
    if (answer[1] != kOk)
        Refused(answer, pszWhat);
    if (answer.size() != nAnswer)
        throw CProgrammerError(m_pTransport->Where() + " answered " + pszWhat + " with " +
                               std::to_string(answer.size()) + " bytes instead of " + std::to_string(nAnswer) +
                               ": repeat the command; if it stays, the programmer's firmware does not fit Quorix");
    return answer;
}

std::optional<BYTE> CStk500v2Programmer::GetParameter(BYTE byParameter)
{
    const std::vector<BYTE> answer = Exchange({kGetParameter, byParameter}, "GET_PARAMETER");
    // A parameter this programmer does not have: not available, no fault.
    if (answer[1] != kOk)
        return std::nullopt;
    if (answer.size() != 3)
        throw CProgrammerError(m_pTransport->Where() + " answered GET_PARAMETER with " + Hex(answer) +
                               ": repeat the command");
    return answer[2];
}

void CStk500v2Programmer::SetParameter(BYTE byParameter, BYTE byValue, const char* pszWhat)
{
    Command({kSetParameter, byParameter, byValue}, 2, pszWhat);
}

void CStk500v2Programmer::Start()
{
    const std::vector<BYTE> answer = Exchange({kSignOn}, "SIGN_ON");
    if (answer[1] != kOk || answer.size() < 3 || answer.size() != 3U + answer[2])
        throw CProgrammerError(m_pTransport->Where() + " answered SIGN_ON with " + Hex(answer) +
                               ": it does not sign on as an STK500 version 2 programmer");
    m_strSignOn.assign(answer.begin() + 3, answer.end());
    m_byHardware = GetParameter(kHardwareVersion);
    m_bySoftwareMajor = GetParameter(kSoftwareMajor);
    m_bySoftwareMinor = GetParameter(kSoftwareMinor);
    m_byTargetTenths = GetParameter(kTargetVoltage);
}

std::string CStk500v2Programmer::Identity() const
{
    std::string strText = m_strSignOn.empty() ? std::string("(no name)") : m_strSignOn;
    if (m_byHardware)
        strText += ", hardware " + std::to_string(*m_byHardware);
    if (m_bySoftwareMajor && m_bySoftwareMinor) {
        char szVersion[16];
        std::snprintf(szVersion, sizeof szVersion, "%u.%02u", unsigned{*m_bySoftwareMajor},
                      unsigned{*m_bySoftwareMinor});
        strText += std::string(", firmware ") + szVersion;
    }
    if (m_byTargetTenths && (m_model.bMeasuresTarget || *m_byTargetTenths != 0)) {
        char szVolts[16];
        std::snprintf(szVolts, sizeof szVolts, "%.1f V", *m_byTargetTenths / 10.0);
        strText += std::string(", target ") + szVolts;
    }
    return strText;
}

std::string CStk500v2Programmer::Warning() const
{
    if (!m_model.bMeasuresTarget || !m_byTargetTenths || *m_byTargetTenths >= kLowestTargetTenths)
        return {};
    char szVolts[16];
    std::snprintf(szVolts, sizeof szVolts, "%.1f V", *m_byTargetTenths / 10.0);
    return m_pTransport->Where() + " measures the target's supply at " + szVolts +
           ", below the 1.8 V any part needs: the " + m_model.strKind +
           " does not power the target; switch on the board's own supply";
}

unsigned CStk500v2Programmer::SckMs(std::size_t nInstructions) const
{
    return static_cast<unsigned>(std::uint64_t{nInstructions} * 32 * 1000 / std::max<std::uint32_t>(SckHz(), 1) + 1);
}

CProgrammer::EnableResult CStk500v2Programmer::Enter(BYTE byPollIndex)
{
    // A programmer keeps its last value, perhaps another program's: always
    // set before the entry, where it takes effect.
    SetParameter(kSckDuration, m_bySckDuration, "SET_PARAMETER (SCK_DURATION)");
    m_byDurationSet = m_bySckDuration;
    m_bProgramming = true;
    m_bEnabled = false;
    m_nAddress.reset();
    m_byTargetConnection.reset();
    const BYTE bySynchLoops = byPollIndex == 0 ? 1 : kSyncLoops;
    const std::vector<BYTE> answer = Exchange({kEnterProgmode, kEnterTimeoutMs, m_byStabDelayMs, kCommandDelayMs,
                                               bySynchLoops, 0x00, kEchoValue, byPollIndex, 0xAC, 0x53, 0x00, 0x00},
                                              "ENTER_PROGMODE_ISP", m_byStabDelayMs + kEnterTimeoutMs);
    if (answer[1] == kOk) {
        m_bEnabled = true;
        m_byPollIndex = byPollIndex;
        return EnableResult::Echoed;
    }
    if (answer[1] != kFailed)
        Refused(answer, "ENTER_PROGMODE_ISP");
    if (!m_model.bTellsTargetConnection)
        return EnableResult::NoEcho;
    m_byTargetConnection = GetParameter(kTargetConnection);
    // Lines that are fine: a part is there or not, and did not answer in
    // step (a clock too fast, a part that never echoes). Anything else is
    // no part at all, which no slower clock mends.
    return !m_byTargetConnection || *m_byTargetConnection == 0x00 ? EnableResult::NoEcho : EnableResult::MisoUndriven;
}

void CStk500v2Programmer::Leave()
{
    if (!m_bProgramming)
        return;
    m_bProgramming = false;
    m_bEnabled = false;
    Command({kLeaveProgmode, kLeaveDelayMs, kLeaveDelayMs}, 2, "LEAVE_PROGMODE_ISP");
}

CProgrammer::EnableResult CStk500v2Programmer::Connect(std::uint64_t nResetWaitUs)
{
    m_byStabDelayMs = static_cast<BYTE>(std::clamp<std::uint64_t>((nResetWaitUs + 999) / 1000, 1, 255));
    Leave();
    return Enter(kEchoIndex);
}

CProgrammer::EnableResult CStk500v2Programmer::Enable()
{
    Leave();
    return Enter(kEchoIndex);
}

void CStk500v2Programmer::Restart(std::uint64_t nResetWaitUs)
{
    // Leaving releases RESET; entering pulls it low again: the pulse. The
    // echo is not judged: the signature that follows tells.
    m_byStabDelayMs = static_cast<BYTE>(std::clamp<std::uint64_t>((nResetWaitUs + 999) / 1000, 1, 255));
    Leave();
    Enter(0);
}

void CStk500v2Programmer::Disconnect()
{
    if (m_bBroken)
        return;
    try {
        Leave();
    } catch (const CProgrammerError&) {
        // The programmer is gone, and with it its hold on the target.
        m_bBroken = true;
    }
}

std::uint32_t CStk500v2Programmer::SetSckLimit(std::uint32_t nHz)
{
    m_bySckDuration = SckDurationFor(m_model.sckTable, nHz);
    ApplyRate();
    return SckHz();
}

void CStk500v2Programmer::ApplyRate()
{
    // Only an enabled chip is entered anew; one being found is entered by
    // whoever asked for the rate.
    if (!m_bEnabled || m_byDurationSet == m_bySckDuration)
        return;
    const BYTE byOld = *m_byDurationSet;
    const BYTE byPollIndex = m_byPollIndex;
    Leave();
    if (Enter(byPollIndex) == EnableResult::Echoed)
        return;
    // Not at this rate: back to the one it answered at, where the session
    // finds it as it was.
    m_bySckDuration = byOld;
    Leave();
    Enter(byPollIndex);
}

std::uint32_t CStk500v2Programmer::SckHz() const { return SckHzOf(m_model.sckTable, m_bySckDuration); }

void CStk500v2Programmer::SetPart(const PartInfo& part) { m_pPart = &part; }

void CStk500v2Programmer::SpiMulti(const BYTE byOut[4], BYTE byIn[4])
{
    const std::vector<BYTE> answer =
        Command({kSpiMulti, 4, 4, 0, byOut[0], byOut[1], byOut[2], byOut[3]}, 7, "SPI_MULTI", SckMs(1));
    if (answer[6] != kOk)
        Refused({answer[0], answer[6]}, "SPI_MULTI");
    std::copy(answer.begin() + 2, answer.begin() + 6, byIn);
}

void CStk500v2Programmer::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    ApplyRate();
    if (!m_bEnabled) {
        // The programmer refused programming mode (no target power, or no
        // chip it could enter): it drives no line and would refuse the
        // instruction too. Nothing reaches a chip, so what comes back is
        // what an undriven MISO reads: no signature, no echo.
        std::fill(byIn, byIn + 4, BYTE{0xFF});
        return;
    }
    // SPI_MULTI gives back all four bytes the chip shifted out: the core
    // judges them as it does on a cable. The commands for one instruction
    // (READ_SIGNATURE_ISP, CHIP_ERASE_ISP and their kind) give one byte or
    // none.
    m_nAddress.reset();
    SpiMulti(byOut, byIn);
}

void CStk500v2Programmer::LoadAddress(std::uint32_t nAddress)
{
    if (m_nAddress == nAddress)
        return;
    Command({kLoadAddress, static_cast<BYTE>(nAddress >> 24), static_cast<BYTE>(nAddress >> 16),
             static_cast<BYTE>(nAddress >> 8), static_cast<BYTE>(nAddress)},
            2, "LOAD_ADDRESS");
    m_nAddress = nAddress;
}

bool CStk500v2Programmer::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    ApplyRate();
    if (!m_bEnabled)
        return false;
    const bool bFlash = memory == Memory::Flash;
    // Flash is addressed by words: a block that starts on an odd byte is
    // read from the byte before.
    const UINT nStart = bFlash ? nAddress & ~1U : nAddress;
    const UINT nEnd = nAddress + static_cast<UINT>(data.size());
    const UINT nBankBytes = 2 * kBankWords;
    for (UINT nChunk = nStart; nChunk < nEnd;) {
        // At most 256 bytes, and never across a 64 K-word bank.
        UINT nLength = std::min(kMostBlockBytes, nEnd - nChunk);
        if (bFlash)
            nLength = std::min(nLength, nBankBytes - nChunk % nBankBytes);
        const std::vector<BYTE> bytes = ReadChunk(bFlash, nChunk, nLength);
        for (UINT n = std::max(nChunk, nAddress); n < nChunk + nLength; ++n)
            data[n - nAddress] = bytes[n - nChunk];
        nChunk += nLength;
    }
    return true;
}

std::vector<BYTE> CStk500v2Programmer::ReadChunk(bool bFlash, UINT nAddress, UINT nLength)
{
    const std::uint32_t nBit31 = bFlash && m_pPart != nullptr && m_pPart->ExtendsAddress() ? kExtendedAddress : 0;
    const char* pszWhat = bFlash ? "READ_FLASH_ISP" : "READ_EEPROM_ISP";
    LoadAddress(bFlash ? (nAddress / 2) | nBit31 : nAddress);
    const std::vector<BYTE> answer = Command({bFlash ? kReadFlash : kReadEeprom, static_cast<BYTE>(nLength >> 8),
                                              static_cast<BYTE>(nLength), bFlash ? kReadFlashLow : kReadEepromByte},
                                             nLength + 3, pszWhat, SckMs(nLength));
    if (answer.back() != kOk)
        Refused({answer[0], answer.back()}, pszWhat);
    // The address advanced by the words read; after an odd count it is not
    // known where it stands.
    if (bFlash && nLength % 2 != 0)
        m_nAddress.reset();
    else
        m_nAddress = *m_nAddress + (bFlash ? nLength / 2 : nLength);
    return {answer.begin() + 2, answer.end() - 1};
}

std::vector<BYTE> CStk500v2Programmer::PageCommand(Memory memory, std::span<const BYTE> page) const
{
    const PartInfo& part = *m_pPart;
    const bool bFlash = memory == Memory::Flash;
    const std::uint32_t nWaitUs = bFlash ? part.nFlashWaitUs : part.nEepromWaitUs;
    // RDY/BSY where the part has it, else value polling: the programmer
    // waits the delay for a byte that reads as a busy value anyway.
    const BYTE byCheck = part.bPollsReady ? kPageReadyPolling : kPageValuePolling;
    const std::array<BYTE, 10> header = {bFlash ? kProgramFlash : kProgramEeprom,
                                         static_cast<BYTE>(page.size() >> 8),
                                         static_cast<BYTE>(page.size()),
                                         static_cast<BYTE>(kPageMode | kWritePage | byCheck),
                                         DelayMs(nWaitUs),
                                         bFlash ? kLoadFlash : kLoadEepromPage,
                                         bFlash ? kWriteFlashPage : kWriteEepromPage,
                                         bFlash ? kReadFlashLow : kReadEepromByte,
                                         part.flashBusyReads[0],
                                         part.eepromBusyReads[0]};
    std::vector<BYTE> body(header.size() + page.size());
    std::copy(header.begin(), header.end(), body.begin());
    std::copy(page.begin(), page.end(), body.begin() + header.size());
    return body;
}

bool CStk500v2Programmer::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    if (m_pPart == nullptr || page.empty() || page.size() > kMostBlockBytes)
        return false;
    const PartInfo& part = *m_pPart;
    const bool bFlash = memory == Memory::Flash;
    const UINT nPageBytes = bFlash ? 2 * part.nFlashPageWords : part.nEepromPageBytes;
    // A page buffer's worth from a page start: no block holds more than
    // one page, and byte-mode memories are written by instructions.
    if (nPageBytes == 0 || page.size() > nPageBytes || nAddress % nPageBytes != 0 ||
        (bFlash && page.size() != nPageBytes))
        return false;
    ApplyRate();
    if (!m_bEnabled)
        return false;
    const std::uint32_t nBit31 = bFlash && part.ExtendsAddress() ? kExtendedAddress : 0;
    LoadAddress(bFlash ? (nAddress / 2) | nBit31 : nAddress);
    const std::uint32_t nWaitUs = bFlash ? part.nFlashWaitUs : part.nEepromWaitUs;
    const std::vector<BYTE> body = PageCommand(memory, page);
    Command(body, 2, bFlash ? "PROGRAM_FLASH_ISP" : "PROGRAM_EEPROM_ISP",
            SckMs(page.size() + 1) + 4 * DelayMs(nWaitUs) * (bFlash ? 1U : static_cast<unsigned>(page.size())));
    m_nAddress = *m_nAddress + static_cast<std::uint32_t>(bFlash ? page.size() / 2 : page.size());
    return true;
}

std::string CStk500v2Programmer::NotRespondingReason(EnableResult /*result*/) const
{
    const std::string strWhere = m_pTransport->Where();
    const std::string strClock = "at " + KHz(SckHz());
    if (m_byTargetConnection) {
        switch (*m_byTargetConnection) {
        case 0x00:
            break;
        case 0x10:
            return strWhere + " sees no target power (STATUS_TGT_CONN 10): the " + m_model.strKind +
                   " does not power the target; switch on the board's supply and check the ISP cable's VCC pin.";
        case 0x01:
            return strWhere +
                   " finds a fault on the MOSI line (STATUS_TGT_CONN 01): check that wire and what "
                   "else on the board loads it.";
        case 0x02:
            return strWhere +
                   " finds a fault on the RESET line (STATUS_TGT_CONN 02): check that wire, the "
                   "board's reset circuit, and that RESET is not disabled by a fuse.";
        case 0x04:
            return strWhere +
                   " finds a fault on the SCK line (STATUS_TGT_CONN 04): check that wire and what "
                   "else on the board loads it.";
        case 0x20:
            return strWhere +
                   " finds the target connector the wrong way round (STATUS_TGT_CONN 20): turn the "
                   "ISP plug round (pin 1, the marked wire, to pin 1).";
        default: {
            const BYTE byStatus = *m_byTargetConnection;
            return strWhere + " reports the target connection as " + Hex({&byStatus, 1}) +
                   ": check the ISP cable, the target's supply and its wiring.";
        }
        }
        return strWhere + " finds the ISP lines fine, but the chip did not answer Programming Enable " + strClock +
               " (STATUS_TGT_CONN 00): the chip needs a clock at least 4 times the serial clock (give a lower "
               "--sck-khz), or it is another part, or its RESET is disabled by a fuse.";
    }
    return strWhere + " answers, but no chip answered Programming Enable " + strClock +
           ". Check that the target has power, that the ISP plug is the right way round (pin 1, the marked wire, to "
           "pin 1), and that the chip runs at least 4 times as fast as the serial clock (a chip on a slower clock "
           "than 1 MHz needs a lower --sck-khz).";
}
