/*
 * Turns the programmer interface's reads, page writes and signature query into STK500 version 1
 * exchanges with a bootloader on a serial line. Syncs is static and comes first: the constructor
 * takes a line already in step, tells build and chip apart by questions alone, and derives
 * m_limits from the answers. After that the traffic goes through Command, which sends one request
 * and checks the frame of its answer; a Load Address precedes each page read or write. m_bLeft
 * carries the session's state: Disconnect sets it, and Connect then has to reset and sync the
 * board again.
 */
#include "Stk500v1Bootloader.h"

#include "LimitTexts.h"
#include "Parts.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr BYTE kEndOfCommand = 0x20;
constexpr BYTE kInSync = 0x14;
constexpr BYTE kOk = 0x10;
// First byte of the AVR serial programming instruction that reads a signature byte, matched in
// Transmit. Get Sync in Syncs has the same value but is a command of the bootloader's protocol.
constexpr BYTE kReadSignature = 0x30;
// A sign-on longer than this is no bootloader's.
constexpr std::size_t kMostSignOn = 16;
// Load Address carries 16 bits of a word address.
constexpr UINT kMostAddressBytes = 0x20000;

std::string Hex(std::span<const BYTE> bytes)
{
    std::string strText;
    for (const BYTE by : bytes) {
        // A space, two hex digits and the closing null fill these four bytes exactly.
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%s%02X", strText.empty() ? "" : " ", by);
        strText += szByte;
    }
    return strText;
}

BYTE High(UINT n) { return static_cast<BYTE>(n >> 8); }
BYTE Low(UINT n) { return static_cast<BYTE>(n); }

}  // namespace

bool CStk500v1Bootloader::Syncs(CBoardLine& line, std::vector<BYTE>& heard)
{
    const std::vector<BYTE> sync = {0x30, kEndOfCommand};
    const std::vector<BYTE> inSync = {kInSync, kOk};
    line.Send(sync);
    std::vector<BYTE> answer = line.Receive(2, kSyncAnswerMs, kByteTimeoutMs);
    if (answer == inSync) {
        // A sync heard twice is answered twice: what else is on its way is
        // drained, and the sync asked once more in step.
        line.Drain(kQuietMs);
        line.Send(sync);
        answer = line.Receive(2, kByteTimeoutMs, kByteTimeoutMs);
        if (answer == inSync)
            return true;
    }
    // If the first answer was right and the second wrong, only the second is kept: the first 14 10
    // has been overwritten.
    heard.insert(heard.end(), answer.begin(), answer.end());
    const std::vector<BYTE> more = line.Drain(kQuietMs, 256);
    heard.insert(heard.end(), more.begin(), more.end());
    return false;
}

CStk500v1Bootloader::CStk500v1Bootloader(std::unique_ptr<CBoardLine> pLine, const platform::SerialPortInfo& port)
    : m_pLine(std::move(pLine)), m_port(port)
{
    const std::string strSignOn = SignOn();
    m_byMajor = Parameter(0x81);
    m_byMinor = Parameter(0x82);
    // The ISP sketch, which signs on as ATmegaBOOT does, says it is a
    // serial programmer; the bootloaders answer that with 0 or 3.
    const BYTE bySerialProgrammer = strSignOn.empty() ? BYTE{0} : Parameter(0x93);
    std::string strWhat;
    // The build has to be told before the signature is of use: where the boot section starts
    // depends on both.
    if (!TellStk500v1Build(strSignOn, m_byMajor, m_byMinor, bySerialProgrammer, m_build, strWhat))
        throw CProgrammerError("the board on " + m_pLine->Path() + " answers STK500 version 1 as " + strWhat +
                               "; nothing was written");
    const std::vector<BYTE> signature = Command({0x75}, 3, "Read Signature");
    const Signature chip = {signature[0], signature[1], signature[2]};
    // Zero means no known boot section for this build and chip. It is refused here because
    // WritePage relies on the limits made from this address to keep flash writes out of the
    // bootloader.
    const UINT nBootStart = StkV1BootStart(m_build, chip, m_port);
    if (nBootStart == 0)
        throw CProgrammerError("the " + BuildName(m_build, m_byMajor, m_byMinor) + " bootloader on " + m_pLine->Path() +
                               " answers the signature " + Hex(signature) +
                               ": where its own section lies on that chip is not known to Quorix, so nothing is "
                               "written through it");
    m_limits = BootloaderLimits(m_build, m_byMajor, m_byMinor, m_pLine->Path(), nBootStart);
    m_signature = chip;
}

// Leaving starts the sketch however the object goes; this class's own
// Disconnect, as no derived one is left by now.
CStk500v1Bootloader::~CStk500v1Bootloader() { CStk500v1Bootloader::Disconnect(); }

std::string CStk500v1Bootloader::Identity() const
{
    return BuildName(m_build, m_byMajor, m_byMinor) + " bootloader (STK500 version 1) at " +
           std::to_string(m_pLine->Baud()) + " baud on " + m_port.Text();
}

// The answer is counted, not searched for its end, since data bytes may themselves be 14 or 10.
// Read Signature goes out as 75 20, and an answer of 14 1E 95 0F 10 returns 1E 95 0F.
std::vector<BYTE> CStk500v1Bootloader::Command(std::vector<BYTE> command, std::size_t nData, const char* pszWhat)
{
    command.push_back(kEndOfCommand);
    m_pLine->Send(command);
    const std::string strOn = std::string(pszWhat) + " on " + m_pLine->Path();
    // The opening byte is read alone so that silence, a foreign byte and an answer cut short each
    // get their own message.
    const std::vector<BYTE> first = m_pLine->Receive(1, kByteTimeoutMs, kByteTimeoutMs);
    if (first.empty())
        throw CProgrammerError(
            "the bootloader stopped answering during " + strOn + " (nothing within " + std::to_string(kByteTimeoutMs) +
            " ms): it has left for the sketch (optiboot leaves at any byte it did not expect and 1 s after the last, "
            "ATmegaBOOT after five errors), or the board was reset or unplugged; repeat the command");
    if (first[0] != kInSync)
        throw CProgrammerError("the bootloader answered " + strOn + " with " + Hex(first) +
                               ", which is no STK500 answer: another program may be writing to the port; repeat the "
                               "command");
    std::vector<BYTE> answer = m_pLine->Receive(nData + 1, kByteTimeoutMs, kByteTimeoutMs);
    // The counts in the message include the 14 already read: with three data bytes asked for and
    // two bytes received after it, the text says 3 of 5.
    if (answer.size() < nData + 1)
        throw CProgrammerError("the bootloader's answer to " + strOn + " stopped after " +
                               std::to_string(answer.size() + 1) + " of " + std::to_string(nData + 2) +
                               " bytes: check the board's USB cable and repeat the command");
    if (answer.back() != kOk)
        throw CProgrammerError("the bootloader ended its answer to " + strOn + " with " +
                               Hex(std::span<const BYTE>(&answer.back(), 1)) + " instead of 10; repeat the command");
    answer.pop_back();
    return answer;
}

// The length of this answer is not known beforehand, so it cannot go through Command: after the
// 14, bytes are gathered one at a time until a 10. An answer of 14 10 gives an empty name, for
// which the constructor skips parameter 93.
std::string CStk500v1Bootloader::SignOn()
{
    const std::vector<BYTE> command = {0x31, kEndOfCommand};
    m_pLine->Send(command);
    const std::vector<BYTE> first = m_pLine->Receive(1, kByteTimeoutMs, kByteTimeoutMs);
    if (first != std::vector<BYTE>{kInSync})
        throw CProgrammerError("the board on " + m_pLine->Path() + " answered Get Sign On with " +
                               (first.empty() ? std::string("nothing") : Hex(first)) +
                               ": it answers Get Sync, but as no bootloader does; nothing was written");
    std::string strName;
    for (;;) {
        const std::vector<BYTE> by = m_pLine->Receive(1, kByteTimeoutMs, kByteTimeoutMs);
        // The length is tested before the new byte is looked at: a name of 16 bytes can still be
        // closed by a 10, while one that has reached 17 is refused whatever comes next.
        if (by.empty() || strName.size() > kMostSignOn)
            throw CProgrammerError("the board on " + m_pLine->Path() + " signs on with \"" + strName +
                                   "\" and no end: it answers as no bootloader does; nothing was written");
        if (by[0] == kOk)
            return strName;
        strName += static_cast<char>(by[0]);
    }
}

BYTE CStk500v1Bootloader::Parameter(BYTE byParameter) { return Command({0x41, byParameter}, 1, "Get Parameter")[0]; }

// Sends the word address low byte first, unlike the lengths in the page commands, which go high
// byte first. Byte 0x7F00 is word 0x3F80 and goes out as 55 80 3F 20. Halving drops the lowest
// bit, so an odd address would mean the even byte before it; ReadBlock rounds down for that
// reason, and EEPROM writes refuse odd addresses.
void CStk500v1Bootloader::LoadAddress(UINT nByteAddress)
{
    const UINT nWord = nByteAddress / 2;
    Command({0x55, Low(nWord), High(nWord)}, 0, "Load Address");
}

// Callers must come here before their first Command, as the message promises that nothing was
// sent.
void CStk500v1Bootloader::Beyond(const std::string& strWhat) const
{
    throw CProgrammerError(m_limits.strWho + " was asked for " + strWhat +
                           ", which it cannot do; nothing of it was sent to the board");
}

CProgrammer::EnableResult CStk500v1Bootloader::Connect(std::uint64_t /*nResetWaitUs*/)
{
    // A newly built object is still in the bootloader after the constructor's exchanges, so its
    // first Connect has nothing to do.
    if (!m_bLeft)
        return EnableResult::Echoed;
    // It left for the sketch at the last session's end: back into it.
    std::vector<BYTE> heard;
    if (!m_pLine->Reset() || !Syncs(*m_pLine, heard))
        throw CProgrammerError(
            "the board on " + m_pLine->Path() + " did not come back into its bootloader after it left for the sketch" +
            (m_pLine->HasModemLines() ? std::string() : ": this port cannot reset it (no modem-control lines)") +
            "; repeat the command");
    m_bLeft = false;
    return EnableResult::Echoed;
}

void CStk500v1Bootloader::Disconnect()
{
    // A second call sends nothing: the destructor comes through here even when the session was
    // already ended.
    if (m_bLeft)
        return;
    // Set before the command, so that a board which does not answer still counts as left and the
    // next Connect resets it.
    m_bLeft = true;
    m_signature.reset();
    try {
        // A failure to answer must not get out of here: the destructor runs this too, and a throw
        // from it would end the program.
        Command({0x51}, 0, "Leave Programming Mode");
    } catch (const CProgrammerError&) {
        // The board is gone or has left already: the sketch runs either way.
    }
}

// Answers in the form of a four-byte serial programming exchange, with the result in the last
// byte: 30 00 01 00 gives 00 00 00 95 when the signature is 1E 95 0F.
void CStk500v1Bootloader::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    const BYTE byIndex = byOut[2];
    // The index picks from three stored bytes, so anything above 2 is refused along with the other
    // instructions; Beyond does not return.
    if (byOut[0] != kReadSignature || byIndex >= 3) {
        char szInstruction[32];
        std::snprintf(szInstruction, sizeof szInstruction, "the instruction %02X %02X %02X %02X", byOut[0], byOut[1],
                      byOut[2], byOut[3]);
        Beyond(szInstruction);
    }
    // The first byte asks the bootloader again; the others come from that
    // answer.
    if (byIndex == 0 || !m_signature) {
        const std::vector<BYTE> signature = Command({0x75}, 3, "Read Signature");
        m_signature = Signature{signature[0], signature[1], signature[2]};
    }
    // Nothing else comes back: never taken for an echo.
    byIn[0] = 0x00;
    byIn[1] = 0x00;
    byIn[2] = 0x00;
    byIn[3] = (*m_signature)[byIndex];
}

bool CStk500v1Bootloader::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    const bool bFlash = memory == Memory::Flash;
    if (!bFlash && !m_limits.bReadsEeprom)
        Beyond("an EEPROM read");
    const UINT nEnd = nAddress + static_cast<UINT>(data.size());
    if (nEnd > kMostAddressBytes)
        Beyond("a read past 128 KB");
    // Blocks start at even bytes (a word address, doubled) and stay within
    // a page-sized block each.
    for (UINT nChunk = nAddress & ~1U; nChunk < nEnd;) {
        // A chunk ends at the next 128-byte boundary or at nEnd, whichever is nearer. Three bytes
        // from 0x7F are read as 2 from 0x7E and 2 from 0x80.
        const UINT nLength = std::min(kMostBlockBytes - nChunk % kMostBlockBytes, nEnd - nChunk);
        LoadAddress(nChunk);
        const std::vector<BYTE> bytes =
            Command({0x74, High(nLength), Low(nLength), static_cast<BYTE>(bFlash ? 'F' : 'E')}, nLength,
                    bFlash ? "Read Page (flash)" : "Read Page (EEPROM)");
        // With an odd nAddress the first byte fetched lies before the caller's range; starting at
        // the larger address skips it and keeps n - nAddress from wrapping below zero.
        for (UINT n = std::max(nChunk, nAddress); n < nChunk + nLength; ++n)
            data[n - nAddress] = bytes[n - nChunk];
        nChunk += nLength;
    }
    return true;
}

bool CStk500v1Bootloader::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    const auto nLength = static_cast<UINT>(page.size());
    // Only put together here; nothing is sent until the checks for the memory have passed.
    std::vector<BYTE> command = {0x64, High(nLength), Low(nLength),
                                 static_cast<BYTE>(memory == Memory::Flash ? 'F' : 'E')};
    command.insert(command.end(), page.begin(), page.end());
    if (memory == Memory::Eeprom) {
        if (!m_limits.bWritesEeprom)
            Beyond("an EEPROM write");
        if (nAddress % 2 != 0 || nLength > kMostBlockBytes)
            Beyond("an EEPROM write from an odd address or of more than 128 bytes");
        LoadAddress(nAddress);
        // The bootloader writes each byte before it answers.
        Command(command, 0, "Program Page (EEPROM)");
        return true;
    }
    // Until SetPart has been called the page's own length stands in for the chip's page size, so
    // comparing the two then decides nothing. With 64 words a page is 128 bytes: address 0x0100 is
    // accepted, 0x0140 refused.
    const UINT nPageBytes = m_pPart != nullptr ? 2 * m_pPart->nFlashPageWords : nLength;
    // The test for zero has to stand before the modulo, which would otherwise divide by zero.
    if (nLength != nPageBytes || nPageBytes == 0 || nAddress % nPageBytes != 0 || nLength > kMostBlockBytes)
        Beyond("a flash write of less than a whole page");
    // The page's end is compared, not its start: a page that would reach into the section is
    // refused whole, one that ends exactly at the limit is allowed.
    if (nAddress + nLength > FlashWriteEnd(m_limits, kMostAddressBytes))
        Beyond("a write into its own section");
    LoadAddress(nAddress);
    // It erases the page and writes it before the answer's end.
    Command(command, 0, "Program Page (flash)");
    return true;
}

std::string CStk500v1Bootloader::NotRespondingReason(EnableResult /*result*/) const
{
    return "the bootloader on " + m_pLine->Path() + " stopped answering: reset the board and repeat the command";
}
