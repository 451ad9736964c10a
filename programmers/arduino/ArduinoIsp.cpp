#include "ArduinoIsp.h"

#include "Errors.h"
#include "Machine.h"
#include "Parts.h"
#include "bootloader/BootloaderBuilds.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr BYTE kEndOfCommand = 0x20;
constexpr BYTE kInSync = 0x14;
constexpr BYTE kOk = 0x10;
constexpr BYTE kFailed = 0x11;
constexpr BYTE kUnknown = 0x12;
constexpr BYTE kNoSync = 0x15;
constexpr BYTE kLoadExtendedAddress = 0x4D;
constexpr const char kSignOn[] = "AVR ISP";
// Longer than any sign-on an STK500 version 1 device gives.
constexpr std::size_t kMostSignOn = 16;
// The 16-bit word address of Load Address reaches 65536 words, which is 0x20000 bytes; beyond that
// the chip needs its extended address.
constexpr UINT kBankBytes = 0x20000;

// Bytes as spaced hex for messages: 0x14 and 0x10 give "14 10". The buffer holds just a space, two
// digits and the terminator.
std::string Hex(std::span<const BYTE> bytes)
{
    std::string strText;
    for (BYTE by : bytes) {
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%s%02X", strText.empty() ? "" : " ", by);
        strText += szByte;
    }
    return strText;
}

// High drops whatever lies above bit 15, so 0x12001 gives 0x20; LoadAddress counts on that.
BYTE High(UINT n) { return static_cast<BYTE>(n >> 8); }
BYTE Low(UINT n) { return static_cast<BYTE>(n); }

}  // namespace

CArduinoIsp::CArduinoIsp(std::unique_ptr<platform::SerialPort> pPort, std::string strPath)
    : m_pPort(std::move(pPort)), m_strPath(std::move(strPath))
{
}

// Programming mode is left however the object goes; this class's own
// Disconnect, as no derived one is left by now.
CArduinoIsp::~CArduinoIsp() { CArduinoIsp::Disconnect(); }

void CArduinoIsp::PortFailed()
{
    m_bBroken = true;
    throw CProgrammerError("the Arduino on " + m_strPath + " went away: " + platform::GetLastErrorDetail());
}

void CArduinoIsp::Send(const std::vector<BYTE>& bytes)
{
    if (m_bBroken || !m_pPort->Write(bytes.data(), bytes.size()))
        PortFailed();
    m_nBytesSent += bytes.size();
}

std::vector<BYTE> CArduinoIsp::Receive(std::size_t nCount, DWORD dwFirstMs, DWORD dwNextMs)
{
    std::vector<BYTE> bytes(nCount);
    std::size_t nHave = 0;
    while (nHave < nCount) {
        const int nRead = m_pPort->Read(bytes.data() + nHave, nCount - nHave, nHave == 0 ? dwFirstMs : dwNextMs);
        if (nRead < 0)
            PortFailed();
        // Silence is no error at this level: the caller gets the shorter vector and decides what
        // it means.
        if (nRead == 0)
            break;
        nHave += static_cast<std::size_t>(nRead);
    }
    bytes.resize(nHave);
    m_nBytesReceived += nHave;
    return bytes;
}

// A good answer is INSYNC, nData bytes, then OK. Read Signature, for example, sends 75 20 and
// expects 14, three data bytes and 10; the caller gets only the three.
std::vector<BYTE> CArduinoIsp::Command(std::vector<BYTE> command, std::size_t nData, const char* pszWhat)
{
    command.push_back(kEndOfCommand);
    Send(command);
    const std::string strOn = std::string(pszWhat) + " on " + m_strPath;
    // Read alone, because a refusal such as NoSync need not be followed by the data; asking for
    // everything at once would wait out the timeout before reporting it.
    const std::vector<BYTE> first = Receive(1, kByteTimeoutMs);
    if (first.empty())
        throw CProgrammerError("the Arduino stopped answering during " + strOn + " (no answer within " +
                               std::to_string(kByteTimeoutMs) + " ms): check its USB cable and repeat the command");
    switch (first[0]) {
    case kInSync:
        break;
    case kNoSync:
        throw CProgrammerError("the Arduino answered NoSync to " + strOn +
                               ": it is out of step with Quorix (a wrong --baud, or another program writing to the "
                               "port); repeat the command");
    case kUnknown:
        throw CProgrammerError("the Arduino answered Unknown to " + strOn +
                               ": its sketch does not know the command; load the ArduinoISP sketch from the Arduino "
                               "IDE's examples");
    default:
        throw CProgrammerError("the Arduino answered " + Hex(first) + " to " + strOn +
                               ", which is no STK500 answer: check --baud and that the board runs the ISP sketch");
    }
    // The data and the closing status come in one read, so a 256-byte page asks for 257 bytes
    // here.
    std::vector<BYTE> answer = Receive(nData + 1, kByteTimeoutMs);
    if (answer.size() < nData + 1)
        throw CProgrammerError("the Arduino's answer to " + strOn + " stopped after " + std::to_string(answer.size()) +
                               " of " + std::to_string(nData + 1) + " bytes: check its USB cable and repeat");
    const BYTE byStatus = answer.back();
    answer.pop_back();
    if (byStatus == kFailed)
        throw CProgrammerError("the Arduino answered Failed to " + strOn +
                               ": the ISP sketch refused it (an address past the part's memory?)");
    if (byStatus != kOk)
        throw CProgrammerError("the Arduino ended its answer to " + strOn + " with " + Hex({&byStatus, 1}) +
                               " instead of OK: check --baud and repeat");
    return answer;
}

bool CArduinoIsp::TrySync(bool& bAnswered, DWORD dwAnswerMs)
{
    m_pPort->DiscardInput();
    Send({0x30, kEndOfCommand});
    const std::vector<BYTE> answer = Receive(2, dwAnswerMs, dwAnswerMs);
    bAnswered = bAnswered || !answer.empty();
    return answer == std::vector<BYTE>{kInSync, kOk};
}

void CArduinoIsp::Start(unsigned nBaud)
{
    m_nBaud = nBaud;
    platform::Machine& machine = platform::CurrentMachine();
    const DWORD dwStart = machine.GetTickCount();
    bool bAnswered = false;
    bool bSynced = TrySync(bAnswered, kSyncTryMs);
    while (!bSynced && machine.GetTickCount() - dwStart < kBootWaitMs + kSyncGraceMs) {
        machine.Sleep(kSyncRetryMs);
        bSynced = TrySync(bAnswered, kSyncAnswerMs);
    }
    const std::string strBaud = std::to_string(nBaud) + " baud";
    if (!bSynced && bAnswered)
        throw CProgrammerError("something answers on " + m_strPath + " at " + strBaud +
                               ", but not as an Arduino with the ISP sketch: check --baud (the sketch's own is " +
                               std::to_string(kDefaultBaud) +
                               "; some builds use 115200) and that the board runs "
                               "the ArduinoISP sketch");
    if (!bSynced) {
        char szBound[16];
        std::snprintf(szBound, sizeof szBound, "%.1f", (kBootWaitMs + kSyncGraceMs) / 1000.0);
        throw CProgrammerError("nothing answered on " + m_strPath + " at " + strBaud + " within " + szBound +
                               " s: check that this is the Arduino's port, that it runs the ArduinoISP sketch, and "
                               "that no serial monitor holds it");
    }
    m_pPort->DiscardInput();
    // A board's own bootloader answers Get Sync too: optiboot with an empty
    // sign-on, ATmegaBOOT as "AVR ISP" but no serial programmer. Its
    // answers tell which one took the place of the sketch.
    const std::string strSignOn = SignOn();
    const BYTE bySerialProgrammer = strSignOn.empty() ? BYTE{0} : Parameter(0x93);
    if (strSignOn == kSignOn && bySerialProgrammer == 'S')
        return;
    // A bootloader answers the sync tries that went before it was ready
    // late: those answers go before its version is asked for.
    platform::CurrentMachine().Sleep(kSyncAnswerMs);
    m_pPort->DiscardInput();
    const BYTE byMajor = Parameter(0x81);
    const BYTE byMinor = Parameter(0x82);
    BootloaderBuild build{};
    std::string strWhat;
    if (TellStk500v1Build(strSignOn, byMajor, byMinor, bySerialProgrammer, build, strWhat))
        throw CProgrammerError("the board on " + m_strPath + " answers as " + BuildName(build, byMajor, byMinor) +
                               ", its own bootloader, not as the ArduinoISP sketch: upload the sketch, or use "
                               "--programmer bootloader to write the board's own chip");
    throw CProgrammerError("the board on " + m_strPath + " signs on as \"" + strSignOn +
                           "\", not as the ISP sketch (\"AVR ISP\"): load the ArduinoISP sketch");
}

std::string CArduinoIsp::SignOn()
{
    Send({0x31, kEndOfCommand});
    const std::vector<BYTE> first = Receive(1, kByteTimeoutMs);
    if (first != std::vector<BYTE>{kInSync})
        throw CProgrammerError("the board on " + m_strPath + " answered Get Sign On with " +
                               (first.empty() ? std::string("nothing") : Hex(first)) +
                               ": it answers Get Sync, but not as the ArduinoISP sketch; load the sketch");
    std::string strName;
    for (;;) {
        const std::vector<BYTE> by = Receive(1, kByteTimeoutMs);
        if (by.empty() || strName.size() > kMostSignOn)
            throw CProgrammerError("the board on " + m_strPath + " signs on with \"" + strName +
                                   "\" and no end: check its USB cable and repeat");
        if (by[0] == kOk)
            return strName;
        strName += static_cast<char>(by[0]);
    }
}

BYTE CArduinoIsp::Parameter(BYTE byParameter) { return Command({0x41, byParameter}, 1, "Get Parameter")[0]; }

void CArduinoIsp::SetPart(const PartInfo& part)
{
    // Only the address is kept, so the part must outlive this object or the next SetPart.
    m_pPart = &part;
    // The sketch uses the page size (when to write a page), the EEPROM size
    // (to refuse writes past it) and the flash size; the rest may be zero.
    const UINT nPageBytes = 2 * part.nFlashPageWords;
    const UINT nFlashBytes = part.FlashBytes();
    // The command byte and 20 parameters. Sizes go high byte first: a page of 64 words is 128
    // bytes, sent as 00 80, and 32 KB of flash fills the last four bytes with 00 00 80 00.
    std::vector<BYTE> command(21, 0x00);
    command[0] = 0x42;
    command[13] = High(nPageBytes);
    command[14] = Low(nPageBytes);
    command[15] = High(part.nEepromBytes);
    command[16] = Low(part.nEepromBytes);
    for (int n = 0; n < 4; ++n)
        command[17 + n] = static_cast<BYTE>(nFlashBytes >> (24 - 8 * n));
    Command(command, 0, "Set Device");
}

CProgrammer::EnableResult CArduinoIsp::EnterAndProbe()
{
    Command({0x50}, 0, "Enter Programming Mode");
    m_bProgramming = true;
    m_nBank = 0;
    // The sketch never checks the chip's echo: the signature's first two
    // bytes tell a chip (0x1E, or a locked AT90S's 00 01) from a MISO
    // that nothing drives (FF FF) or that is held low (00 00).
    const std::vector<BYTE> signature = Command({0x75}, 3, "Read Signature");
    if (signature[0] == 0xFF && signature[1] == 0xFF)
        return EnableResult::MisoUndriven;
    if (signature[0] == 0x00 && signature[1] == 0x00)
        return EnableResult::MisoStuckLow;
    // The session's own signature reads come next: each byte read here is
    // the answer to the first of them, so no byte is read twice.
    for (std::size_t n = 0; n < m_probed.size(); ++n)
        m_probed[n] = signature[n];
    return EnableResult::Echoed;
}

// The reset wait is ignored, as the sketch does its own reset timing.
CProgrammer::EnableResult CArduinoIsp::Connect(std::uint64_t /*nResetWaitUs*/) { return EnterAndProbe(); }

CProgrammer::EnableResult CArduinoIsp::Enable()
{
    // Leaves the mode first, so that the sketch starts the entry afresh; without an open session
    // this does nothing.
    Disconnect();
    return EnterAndProbe();
}

void CArduinoIsp::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    constexpr BYTE kReadSignature = 0x30;
    const std::size_t nIndex = byOut[2] & 0x03U;
    if (byOut[0] == kReadSignature && nIndex < m_probed.size() && m_probed[nIndex]) {
        byIn[0] = byIn[1] = byIn[2] = 0x00;
        byIn[3] = *m_probed[nIndex];
        m_probed[nIndex].reset();
        return;
    }
    const std::vector<BYTE> answer = Command({0x56, byOut[0], byOut[1], byOut[2], byOut[3]}, 1, "Universal");
    // The sketch gives back the fourth byte only; the others are unknown,
    // never taken for an echo.
    byIn[0] = 0x00;
    byIn[1] = 0x00;
    byIn[2] = 0x00;
    byIn[3] = answer[0];
}

void CArduinoIsp::Disconnect()
{
    m_probed = {};
    if (!m_bProgramming || m_bBroken)
        return;
    m_bProgramming = false;
    try {
        Command({0x51}, 0, "Leave Programming Mode");
    } catch (const CProgrammerError&) {
        // The board is gone or confused: its lines are released with it.
        m_bBroken = true;
    }
}

void CArduinoIsp::LoadAddress(UINT nAddress)
{
    const UINT nBank = nAddress / kBankBytes;
    // Small parts never get the extended address. For byte address 0x24002 the bank is 1 and the
    // word address 0x12001, which goes out as 01 20; its top bit is carried by the bank alone.
    if (m_pPart != nullptr && m_pPart->FlashBytes() > kBankBytes && nBank != m_nBank) {
        Command({0x56, kLoadExtendedAddress, 0x00, static_cast<BYTE>(nBank), 0x00}, 1, "Load Extended Address");
        // Updated after the command, so a failed switch is not remembered as done.
        m_nBank = nBank;
    }
    const UINT nWord = nAddress / 2;
    Command({0x55, Low(nWord), High(nWord)}, 0, "Load Address");
}

bool CArduinoIsp::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    // Both memories are addressed by words: a block that starts on an odd
    // byte is read from the byte before.
    const UINT nStart = nAddress & ~1U;
    const UINT nEnd = nAddress + static_cast<UINT>(data.size());
    const BYTE byMemory = memory == Memory::Flash ? 'F' : 'E';
    for (UINT nChunk = nStart, nLength = 0; nChunk < nEnd; nChunk += nLength) {
        // The sketch's address is a 16-bit word: no chunk may run past the
        // 64K-word bank its Load Extended Address selected.
        const UINT nBankEnd = (nChunk / kBankBytes + 1) * kBankBytes;
        nLength = std::min({kMostPageBytes, nEnd - nChunk, memory == Memory::Flash ? nBankEnd - nChunk : nEnd});
        LoadAddress(nChunk);
        const std::vector<BYTE> bytes = Command({0x74, High(nLength), Low(nLength), byMemory}, nLength,
                                                memory == Memory::Flash ? "Read Page (flash)" : "Read Page (EEPROM)");
        for (UINT n = std::max(nChunk, nAddress); n < nChunk + nLength; ++n)
            data[n - nAddress] = bytes[n - nChunk];
    }
    return true;
}

bool CArduinoIsp::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    // False means that nothing was sent and the caller has to write by other means; failures after
    // this point throw instead.
    if (memory != Memory::Flash || m_pPart == nullptr || !m_pPart->WritesPages() || page.size() > kMostPageBytes)
        return false;
    // nAddress should be even, as the word address drops its lowest bit.
    LoadAddress(nAddress);
    std::vector<BYTE> command = {0x64, High(static_cast<UINT>(page.size())), Low(static_cast<UINT>(page.size())), 'F'};
    command.insert(command.end(), page.begin(), page.end());
    // The sketch writes the page and waits for it before it answers.
    Command(command, 0, "Program Page (flash)");
    return true;
}

// Meant for a failed probe only: every result other than MisoUndriven gets the held-low text.
std::string CArduinoIsp::NotRespondingReason(EnableResult result) const
{
    const std::string strWires =
        "Check the wires from the Arduino's pin 10 to the chip's RESET, 11 to MOSI, 12 to "
        "MISO and 13 to SCK, a common ground, and that the chip is powered.";
    if (result == EnableResult::MisoUndriven)
        return "the Arduino on " + m_strPath + " reads FF from the chip: nothing drives MISO. " + strWires;
    return "the Arduino on " + m_strPath + " reads 00 from the chip: MISO is held low. " + strWires;
}
