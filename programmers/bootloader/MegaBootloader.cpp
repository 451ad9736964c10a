/*
 * Drives an ATmega2560's serial bootloader through framed request-and-answer messages. A caller
 * first runs SignsOn on a line that has just been reset, then hands that line to the constructor,
 * whose Enter checks the chip, finds the build and sets the limits. From then on each operation
 * builds a body, and Exchange frames it, sends it, waits and retries; Command adds a strict check
 * of length and status. Two fields, m_nAddress and m_nErasePointer, mirror positions held on the
 * board, so code that moves either position there must update the field too. Disconnect lets the
 * sketch run, and Connect must reset and enter again before further commands.
 */
#include "MegaBootloader.h"

#include "LimitTexts.h"
#include "Machine.h"
#include "stk500v2/Stk500v2Framing.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

namespace {

enum Command : BYTE {
    kSignOn = 0x01,
    kLoadAddress = 0x06,
    kEnterProgmode = 0x10,
    kLeaveProgmode = 0x11,
    kChipErase = 0x12,
    kProgramFlash = 0x13,
    kReadFlash = 0x14,
    kProgramEeprom = 0x15,
    kReadEeprom = 0x16,
    kReadFuse = 0x18,
    kReadLock = 0x1A,
    kReadSignature = 0x1B,
    kSpiMulti = 0x1D,
};

constexpr BYTE kOk = 0x00;
// The status that tells the two builds apart in Enter, where it is an expected reply to
// CHIP_ERASE_ISP and not an error.
constexpr BYTE kFailed = 0xC0;
constexpr BYTE kSequence = 1;
constexpr std::uint32_t kExtendedAddress = 0x80000000U;
// 64 K words, counted here in bytes. FlashAddress sends the address anew at each multiple of it.
constexpr UINT kBankBytes = 0x20000;
// Its erase pointer never erases from here up.
constexpr UINT kNeverErased = 0x3C000;
constexpr UINT kMegaFlashBytes = 0x40000;
constexpr Signature kAtmega2560 = {0x1E, 0x98, 0x01};
constexpr BYTE kBang = 0x21;
// PROGRAM_FLASH_ISP's delay byte, which the bootloader ignores.
constexpr std::size_t kIgnoredDelay = 4;
// Index in a PROGRAM_FLASH_ISP body where the page's bytes start, after the ten parameter bytes
// ProgramPage puts first. Framed uses it to turn a position in the message into a flash address.
constexpr std::size_t kPageData = 10;

std::string Hex(std::span<const BYTE> bytes)
{
    std::string strText;
    for (const BYTE by : bytes) {
        // Exactly room for a space, two hex digits and the terminating null; a longer format would
        // be cut short.
        char szByte[4];
        std::snprintf(szByte, sizeof szByte, "%s%02X", strText.empty() ? "" : " ", by);
        strText += szByte;
    }
    return strText;
}

// Where three '!' follow each other in the message; npos: nowhere.
std::size_t Bangs(const std::vector<BYTE>& message)
{
    // Written as n + 2 < size, not n < size - 2, so that a message shorter than two bytes does not
    // wrap the unsigned size. The frame's header and checksum are searched along with the body.
    for (std::size_t n = 0; n + 2 < message.size(); ++n) {
        if (message[n] == kBang && message[n + 1] == kBang && message[n + 2] == kBang)
            return n;
    }
    return std::string::npos;
}

enum class Heard { Answer, Silence, Noise, Garbled };

// One message off the line: the first byte within dwFirstMs; the body of
// the first message whose checksum holds, or what went wrong.
Heard ReceiveMessage(CBoardLine& line, DWORD dwFirstMs, std::vector<BYTE>& body, std::vector<BYTE>& raw)
{
    stk500v2::CMessageReceiver receiver;
    // A bound on how much is read, four messages of the greatest size, so that a device that never
    // stops sending cannot hold the loop for ever.
    constexpr std::size_t kMostBytes = 4 * (stk500v2::kMostBodyBytes + 6);
    for (std::size_t nRead = 0; nRead < kMostBytes; ++nRead) {
        // Outside a message the wait is dwFirstMs for each byte, so stray bytes before the start
        // prolong the total; once inside one, the shorter of the two roles is the gap allowed
        // between bytes.
        const std::vector<BYTE> by = line.Receive(1, receiver.InMessage() ? CMegaBootloader::kByteGapMs : dwFirstMs,
                                                  CMegaBootloader::kByteGapMs);
        if (by.empty())
            return raw.empty() ? Heard::Silence : Heard::Noise;
        raw.push_back(by[0]);
        std::optional<stk500v2::ReceivedMessage> message = receiver.Feed(by[0]);
        if (!message)
            continue;
        // Stops at the first bad checksum without looking for a later message, because Exchange
        // must know that an answer came, even if unreadable.
        if (!message->bChecksumOk)
            return Heard::Garbled;
        body = std::move(message->body);
        return Heard::Answer;
    }
    return Heard::Noise;
}

}  // namespace

// Returns true only for the bootloader. On false, strProgrammer is set if something did sign on
// but failed the SPI_MULTI test, and is left alone if nothing signed on.
bool CMegaBootloader::SignsOn(CBoardLine& line, std::vector<BYTE>& heard, std::string& strProgrammer)
{
    platform::Machine& machine = platform::CurrentMachine();
    const std::vector<BYTE> signOn = stk500v2::FrameMessage(kSequence, std::vector<BYTE>{kSignOn});
    const std::uint64_t nStart = machine.Microseconds();
    std::vector<BYTE> body;
    bool bSigned = false;
    // Each silent round takes about 60 ms of listening and 100 ms of pause, so a 1500 ms window
    // gives about ten tries. The time is checked after a round, so the last one may run past the
    // window.
    do {
        line.Send(signOn);
        std::vector<BYTE> raw;
        // The size test protects body[0] and body[1], and also the begin() + 3 below, where the
        // name starts after id, status and length. With exactly three bytes the name is empty.
        bSigned = ReceiveMessage(line, kSignOnAnswerMs, body, raw) == Heard::Answer && body.size() >= 3 &&
                  body[0] == kSignOn && body[1] == kOk;
        // Kept for every round, successful or not, so the caller can tell what was on the line.
        heard.insert(heard.end(), raw.begin(), raw.end());
        if (!bSigned)
            machine.Sleep(kSignOnPauseMs);
    } while (!bSigned && machine.Microseconds() - nStart < std::uint64_t{kSignOnWindowMs} * 1000);
    if (!bSigned)
        return false;
    // A SIGN_ON tried twice is answered twice.
    line.Drain(kQuietMs);
    // The bootloader answers SPI_MULTI with seven bytes whatever is asked;
    // a programmer with as many as asked, or refuses it outside
    // programming mode. A signature read either way: nothing changes.
    const std::vector<BYTE> spiMulti = {kSpiMulti, 4, 2, 0, 0x30, 0x00, 0x00, 0x00};
    line.Send(stk500v2::FrameMessage(kSequence, spiMulti));
    std::vector<BYTE> raw;
    std::vector<BYTE> answer;
    // Both the length and the echoed 0x30 must match. Silence or a garbled reply also counts as no
    // bootloader.
    const bool bBootloader = ReceiveMessage(line, kAnswerMs, answer, raw) == Heard::Answer && answer.size() == 7 &&
                             answer[0] == kSpiMulti && answer[3] == 0x30;
    if (!bBootloader)
        strProgrammer = std::string(body.begin() + 3, body.end());
    return bBootloader;
}

CMegaBootloader::CMegaBootloader(std::unique_ptr<CBoardLine> pLine, const platform::SerialPortInfo& port)
    : m_pLine(std::move(pLine)), m_port(port)
{
    // If Enter throws, the object was never fully constructed, so the destructor does not run and
    // no LEAVE_PROGMODE_ISP is sent; the line is still released through m_pLine.
    Enter();
}

// Leaving starts the sketch however the object goes; this class's own
// Disconnect, as no derived one is left by now.
CMegaBootloader::~CMegaBootloader() { CMegaBootloader::Disconnect(); }

std::string CMegaBootloader::Identity() const
{
    return BuildName(m_build) + " bootloader (STK500 version 2) at " + std::to_string(m_pLine->Baud()) + " baud on " +
           m_port.Text();
}

// Brings board and fields into a known state, both at construction and after each reconnect. The
// signature is checked before the limits are set, so an unknown chip is turned away before any
// page can be written.
void CMegaBootloader::Enter()
{
    // Its fields are ignored; these are the classic parts' values.
    Command({kEnterProgmode, 200, 100, 25, 32, 0, 0x53, 3, 0xAC, 0x53, 0x00, 0x00}, 2, "ENTER_PROGMODE_ISP");
    Signature signature{};
    // The index goes in the third instruction byte, and the value comes back at answer[2], after
    // id and status.
    for (std::size_t nIndex = 0; nIndex < signature.size(); ++nIndex)
        signature[nIndex] =
            Command({kReadSignature, 4, 0x30, 0x00, static_cast<BYTE>(nIndex), 0x00}, 4, "READ_SIGNATURE_ISP")[2];
    if (signature != kAtmega2560)
        throw CProgrammerError("the Mega bootloader on " + m_pLine->Path() + " answers the signature " +
                               Hex(signature) +
                               ", not the ATmega2560's: where its own section lies on that chip is not known to "
                               "Quorix, so nothing is written through it");
    // Nothing is erased: the status tells the build, and the erase pointer
    // is at 0, as a fresh start leaves it.
    const std::vector<BYTE> erase = Exchange({kChipErase, 10, 0, 0xAC, 0x80, 0x00, 0x00}, "CHIP_ERASE_ISP");
    // Only an explicit 0xC0 means the 2013 build; an answer with any other status is taken as the
    // 2011 build. Exchange is used since Command would throw on that 0xC0.
    m_build = erase.size() >= 2 && erase[1] == kFailed ? BootloaderBuild::Mega2013 : BootloaderBuild::Mega2011;
    m_nErasePointer = 0;
    const BYTE byHigh = Command({kReadFuse, 4, 0x58, 0x08, 0x00, 0x00}, 4, "READ_FUSE_ISP")[2];
    m_limits = BootloaderLimits(m_build, 0, 0, m_pLine->Path(), MegaBootStart(byHigh));
    // Where the board's address stands is unknown here, so the next flash access must send
    // LOAD_ADDRESS.
    m_nAddress.reset();
}

// The body is taken by value because the delay byte may be altered in the copy. Until Enter has
// found the build, m_build still has its earlier value, so the search depends on that.
std::vector<BYTE> CMegaBootloader::Framed(std::vector<BYTE> body) const
{
    std::vector<BYTE> message = stk500v2::FrameMessage(kSequence, body);
    // Only the 2011 build reads three '!' as its monitor here.
    if (m_build != BootloaderBuild::Mega2011 || Bangs(message) == std::string::npos)
        return message;
    // A page write's delay byte is ignored: another one moves the checksum.
    for (int nDelay = 0; body[0] == kProgramFlash && nDelay < 256; ++nDelay) {
        body[kIgnoredDelay] = static_cast<BYTE>(nDelay);
        message = stk500v2::FrameMessage(kSequence, body);
        if (Bangs(message) == std::string::npos)
            return message;
    }
    const std::size_t nAt = Bangs(message);
    std::string strWhere = "the message";
    // Five header bytes and ten parameter bytes come before the page. With the page at 0x01000 and
    // the run at message index 20, the text names 0x01005. A run starting earlier is not in the
    // image, so it is called just the message.
    if (body[0] == kProgramFlash && m_nAddress && nAt >= 5 + kPageData) {
        char szWhere[48];
        std::snprintf(szWhere, sizeof szWhere, "the image at 0x%05X",
                      *m_nAddress + static_cast<UINT>(nAt - 5 - kPageData));
        strWhere = szWhere;
    }
    throw CProgrammerError(strWhere + " holds three '!' (21 21 21) in a row, which " + m_limits.strWho +
                           " takes for the start of its monitor: it would stop answering. The 2013 build takes them "
                           "as data (burn it with " +
                           m_limits.strWayRound + "), or change the sketch; nothing more was sent");
}

// Returns an answer whose first byte is the command's id, but leaves its status unchecked for the
// caller. Framing comes first, so a message that Framed refuses throws with nothing sent.
std::vector<BYTE> CMegaBootloader::Exchange(const std::vector<BYTE>& body, const char* pszWhat, bool bRepeatable)
{
    const std::vector<BYTE> message = Framed(body);
    const std::string strWhere = "the Mega bootloader on " + m_pLine->Path();
    bool bNoise = false;
    std::vector<BYTE> raw;
    for (int nTry = 0; nTry < kTries; ++nTry) {
        // The flag outlives the call: when the last try fails and this throws, the next command
        // still clears the line before it sends.
        if (m_bDrain)
            m_pLine->Drain(kQuietMs);
        m_bDrain = false;
        m_pLine->Send(message);
        std::vector<BYTE> answer;
        raw.clear();
        const Heard heard = ReceiveMessage(*m_pLine, kAnswerMs, answer, raw);
        // A well-formed answer with another id is a late or foreign one; it counts as noise and
        // the command is tried again.
        if (heard == Heard::Answer && !answer.empty() && answer[0] == body[0])
            return answer;
        // It answers only once it has done the command.
        if (heard == Heard::Garbled && !bRepeatable)
            return {};
        // Remembered over all tries, so noise in any one of them selects the first error below
        // even if the others were silent.
        bNoise = bNoise || heard == Heard::Noise || heard == Heard::Answer;
        // It drops a message it heard garbled; what is on its way belongs
        // to no command.
        m_bDrain = true;
    }
    if (bNoise)
        throw CProgrammerError(strWhere + " sends bytes that are no answer to " + pszWhat + " (" +
                               Hex(std::span<const BYTE>(raw).first(std::min<std::size_t>(raw.size(), 16))) +
                               "): another program may be writing to the port; repeat the command");
    throw CProgrammerError(strWhere + " stopped answering " + pszWhat + " (nothing within " +
                           std::to_string(kAnswerMs) + " ms, " + std::to_string(kTries) +
                           " tries): it has left for the sketch (a wait of several seconds between bytes ends it), "
                           "or the board was reset or unplugged; repeat the command");
}

// nAnswer counts the whole answer, id and status included, so it must be at least 2. The length is
// compared first, which keeps answer[1] from being read in a shorter one.
std::vector<BYTE> CMegaBootloader::Command(const std::vector<BYTE>& body, std::size_t nAnswer, const char* pszWhat)
{
    std::vector<BYTE> answer = Exchange(body, pszWhat);
    if (answer.size() != nAnswer || answer[1] != kOk)
        throw CProgrammerError("the Mega bootloader on " + m_pLine->Path() + " answered " + pszWhat + " with " +
                               Hex(answer) + ": it refuses it; repeat the command");
    return answer;
}

// Callers use this before sending any part of the refused request, which the message promises; a
// new check must keep that order.
void CMegaBootloader::Beyond(const std::string& strWhat) const
{
    throw CProgrammerError(m_limits.strWho + " was asked for " + strWhat +
                           ", which it cannot do; nothing of it was sent to the board");
}

CProgrammer::EnableResult CMegaBootloader::Connect(std::uint64_t /*nResetWaitUs*/)
{
    // The constructor has already entered programming mode, so the first Connect has nothing to
    // do. The reset and sign-on are needed only after a Disconnect.
    if (!m_bLeft)
        return EnableResult::Echoed;
    std::vector<BYTE> heard;
    std::string strProgrammer;
    // Reset is tried first, and a port that cannot do it skips the sign-on wait altogether.
    if (!m_pLine->Reset() || !SignsOn(*m_pLine, heard, strProgrammer))
        throw CProgrammerError(
            "the board on " + m_pLine->Path() + " did not come back into its bootloader after it left for the sketch" +
            (m_pLine->HasModemLines() ? std::string() : ": this port cannot reset it (no modem-control lines)") +
            "; repeat the command");
    // Cleared before Enter, so that if Enter throws, a later Disconnect still tells the board to
    // leave.
    m_bLeft = false;
    Enter();
    return EnableResult::Echoed;
}

void CMegaBootloader::Disconnect()
{
    if (m_bLeft)
        return;
    // Set before sending, so the destructor does not send the command again after an explicit
    // Disconnect, even when that one failed.
    m_bLeft = true;
    // The destructor comes through here, and an exception escaping it would end the program. A
    // board that is silent costs up to three waits of 1000 ms.
    try {
        Exchange({kLeaveProgmode, 1, 1}, "LEAVE_PROGMODE_ISP");
    } catch (const CProgrammerError&) {
        // The board is gone or has left already: the sketch runs either way.
    }
}

// Translates a four-byte ISP instruction into the bootloader command for the same read. For 30 00
// 01 00 it asks for the second signature byte and returns 00 00 00 98, the value being last as on
// the chip's own interface. Instructions without a counterpart throw before anything is sent.
void CMegaBootloader::Transmit(const BYTE byOut[4], BYTE byIn[4])
{
    // The signature, fuse and lock reads, by the commands that answer the
    // chip's own.
    std::vector<BYTE> body;
    if (byOut[0] == 0x30)
        body = {kReadSignature, 4, byOut[0], byOut[1], byOut[2], byOut[3]};
    else if ((byOut[0] == 0x50 && (byOut[1] == 0x00 || byOut[1] == 0x08)) || (byOut[0] == 0x58 && byOut[1] == 0x08))
        body = {kReadFuse, 4, byOut[0], byOut[1], byOut[2], byOut[3]};
    else if (byOut[0] == 0x58 && byOut[1] == 0x00)
        body = {kReadLock, 4, byOut[0], byOut[1], byOut[2], byOut[3]};
    if (body.empty()) {
        char szInstruction[32];
        std::snprintf(szInstruction, sizeof szInstruction, "the instruction %02X %02X %02X %02X", byOut[0], byOut[1],
                      byOut[2], byOut[3]);
        Beyond(szInstruction);
    }
    const std::vector<BYTE> answer = Command(body, 4, "a signature, fuse or lock read");
    byIn[0] = 0x00;
    byIn[1] = 0x00;
    byIn[2] = 0x00;
    byIn[3] = answer[2];
}

void CMegaBootloader::LoadAddress(std::uint32_t nValue)
{
    // The most significant byte goes first: 0x80010000 is sent as 80 01 00 00.
    Command({kLoadAddress, static_cast<BYTE>(nValue >> 24), static_cast<BYTE>(nValue >> 16),
             static_cast<BYTE>(nValue >> 8), static_cast<BYTE>(nValue)},
            2, "LOAD_ADDRESS");
}

void CMegaBootloader::FlashAddress(UINT nAddress)
{
    // An empty m_nAddress equals no address, so an unknown position is always loaded. At a bank's
    // start it is loaded even when the positions agree.
    if (m_nAddress == nAddress && nAddress % kBankBytes != 0)
        return;
    // The board counts words: byte 0x20000 becomes word 0x10000 and, with bit 31, 0x80010000.
    LoadAddress((nAddress / 2) | kExtendedAddress);
    m_nAddress = nAddress;
}

// Reads one block and leaves its limits to the caller: even start and length, at most 256 bytes,
// no bank crossed. The answer is id, status, data and a closing status, hence nLength + 3 bytes,
// of which the first two and the last are cut off.
std::vector<BYTE> CMegaBootloader::ReadChunk(bool bFlash, UINT nAddress, UINT nLength)
{
    if (bFlash) {
        FlashAddress(nAddress);
    } else {
        // An EEPROM read is at twice the value.
        LoadAddress(nAddress / 2);
        // Flash and EEPROM share the board's one address, so the flash position is no longer
        // known.
        m_nAddress.reset();
    }
    const BYTE byCommand = bFlash ? kReadFlash : kReadEeprom;
    const std::vector<BYTE> answer = Command({byCommand, static_cast<BYTE>(nLength >> 8), static_cast<BYTE>(nLength),
                                              static_cast<BYTE>(bFlash ? 0x20 : 0xA0)},
                                             nLength + 3, bFlash ? "READ_FLASH_ISP" : "READ_EEPROM_ISP");
    // The board has advanced past the block, so a read that follows directly needs no new
    // LOAD_ADDRESS, except at a bank's start.
    if (bFlash)
        m_nAddress = nAddress + nLength;
    return {answer.begin() + 2, answer.end() - 1};
}

// Widens the request to even blocks and copies back just what was asked. Three bytes from 0x1FF
// are read as two bytes at 0x1FE, of which the second is kept, then two at 0x200.
bool CMegaBootloader::ReadBlock(Memory memory, UINT nAddress, std::span<BYTE> data)
{
    const bool bFlash = memory == Memory::Flash;
    if (!bFlash && !m_limits.bReadsEeprom)
        Beyond("an EEPROM read");
    const UINT nEnd = nAddress + static_cast<UINT>(data.size());
    // Even blocks of at most 256 bytes on 256-byte bounds: none crosses a
    // 64 K-word bank, and none wraps.
    for (UINT nChunk = nAddress & ~1U; nChunk < nEnd;) {
        UINT nLength = std::min(kPageBytes - nChunk % kPageBytes, nEnd - nChunk);
        // Rounding up cannot pass the 256-byte bound, since the distance from an even address to
        // it is even.
        nLength += nLength & 1;
        const std::vector<BYTE> bytes = ReadChunk(bFlash, nChunk, nLength);
        for (UINT n = std::max(nChunk, nAddress); n < std::min(nChunk + nLength, nEnd); ++n)
            data[n - nAddress] = bytes[n - nChunk];
        nChunk += nLength;
    }
    return true;
}

void CMegaBootloader::ProgramPage(UINT nAddress, std::span<const BYTE> page)
{
    FlashAddress(nAddress);
    // Page mode, its write, RDY/BSY polling, the part's instructions: all
    // ignored by the bootloader, which writes the page and answers.
    std::vector<BYTE> body = {kProgramFlash,
                              static_cast<BYTE>(page.size() >> 8),
                              static_cast<BYTE>(page.size()),
                              0xC1,
                              10,
                              0x40,
                              0x4C,
                              0x20,
                              0xFF,
                              0xFF};
    body.insert(body.end(), page.begin(), page.end());
    // Not repeatable, because the board's erase pointer has moved on once the page is written: the
    // same message again would erase the page after it.
    const std::vector<BYTE> answer = Exchange(body, "PROGRAM_FLASH_ISP", false);
    // An empty answer is Exchange's sign for one garbled on its way back, and is taken as written.
    if (!answer.empty() && (answer.size() != 2 || answer[1] != kOk))
        throw CProgrammerError("the Mega bootloader on " + m_pLine->Path() + " answered PROGRAM_FLASH_ISP with " +
                               Hex(answer) + "; the chip may be partly programmed");
    m_nAddress = nAddress + static_cast<UINT>(page.size());
    // Follows the pointer on the board, which moves by a page for each page written; WritePage's
    // loops rely on this for their progress.
    m_nErasePointer += kPageBytes;
}

bool CMegaBootloader::WritePage(Memory memory, UINT nAddress, std::span<const BYTE> page)
{
    if (memory == Memory::Eeprom) {
        if (!m_limits.bWritesEeprom)
            Beyond("an EEPROM write");
        // Written at the value itself, not at twice it.
        LoadAddress(nAddress);
        // The address just loaded was an EEPROM one, so the next flash access must load its own.
        m_nAddress.reset();
        std::vector<BYTE> body = {kProgramEeprom,
                                  static_cast<BYTE>(page.size() >> 8),
                                  static_cast<BYTE>(page.size()),
                                  0xC1,
                                  10,
                                  0xC1,
                                  0xC2,
                                  0xA0,
                                  0xFF,
                                  0xFF};
        body.insert(body.end(), page.begin(), page.end());
        Command(body, 2, "PROGRAM_EEPROM_ISP");
        return true;
    }
    if (page.size() != kPageBytes || nAddress % kPageBytes != 0)
        Beyond("a flash write of less than a whole page");
    // Checked before the first command, so a refused page changes nothing on the chip.
    if (nAddress + kPageBytes > FlashWriteEnd(m_limits, kMegaFlashBytes))
        Beyond("a write into its own section");
    if (nAddress >= kNeverErased) {
        // Never erased by it: the page takes only what clears bits.
        const std::vector<BYTE> old = ReadChunk(true, nAddress, kPageBytes);
        for (UINT n = 0; n < kPageBytes; ++n) {
            // Without an erase, bits can go from 1 to 0 but not back. Old 0x0F and new 0x10 give
            // 0x00, not 0x10, so the page is refused; old 0xFF takes any value.
            if ((old[n] & page[n]) != page[n]) {
                char szWhere[160];
                std::snprintf(szWhere, sizeof szWhere,
                              "the page at 0x%05X, which the Mega's bootloader never erases (0x3C000 to 0x3DFFF), "
                              "holding 0x%02X at 0x%05X where the image has 0x%02X",
                              nAddress, old[n], nAddress + n, page[n]);
                throw CProgrammerError(m_limits.strWho + " cannot write " + szWhere + ": write it with " +
                                       m_limits.strWayRound + " after a chip erase; the pages below are written");
            }
        }
        ProgramPage(nAddress, page);
        return true;
    }
    // With the pointer at 0x300 and a write to 0x100, page 0 is read, the pointer goes back to 0,
    // page 0 is written again, and then the new page at 0x100, leaving the pointer at 0x200. The
    // cost in time and memory grows with nAddress.
    if (nAddress < m_nErasePointer) {
        // Its pointer starts again at 0: the pages before are written back
        // as they are, each erased first by it.
        std::vector<std::vector<BYTE>> before;
        for (UINT n = 0; n < nAddress; n += kPageBytes)
            before.push_back(ReadChunk(true, n, kPageBytes));
        // Sent through Exchange, as in Enter, because the 2013 build answers it with a failed
        // status although the pointer is reset.
        Exchange({kChipErase, 10, 0, 0xAC, 0x80, 0x00, 0x00}, "CHIP_ERASE_ISP");
        m_nErasePointer = 0;
        for (UINT n = 0; n < nAddress; n += kPageBytes)
            ProgramPage(n, before[n / kPageBytes]);
    }
    // A gap would leave its pointer behind: erased pages fill it.
    const std::vector<BYTE> erased(kPageBytes, 0xFF);
    // With the pointer at 0x100 and a write to 0x400, the pages at 0x100, 0x200 and 0x300 are
    // filled first. Whatever they held is replaced by 0xFF, so callers should write pages in
    // rising order.
    while (m_nErasePointer < nAddress)
        ProgramPage(m_nErasePointer, erased);
    ProgramPage(nAddress, page);
    return true;
}

// The result is ignored, as Connect and Enable here return nothing but Echoed; their failures come
// as exceptions.
std::string CMegaBootloader::NotRespondingReason(EnableResult /*result*/) const
{
    return "the Mega bootloader on " + m_pLine->Path() + " stopped answering: reset the board and repeat the command";
}
