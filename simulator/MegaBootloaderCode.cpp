/*
 * Plays a board's bootloader over a simulated UART: it takes messages byte by byte, carries them
 * out on the chip's memory through SelfProgramming and answers them. Run repeats Receive, Obey and
 * Answer until a command leaves programming mode or a wait runs out, and it ends by exception, not
 * by returning. Message bytes come in through Next, which keeps the deadline and watches for the
 * monitor's trigger. The load address and the erase pointer outlive a message, so a command's
 * effect can depend on those before it.
 */
#include "MegaBootloaderCode.h"

#include <algorithm>

namespace simulator {

namespace {

constexpr BYTE kStart = 0x1B;
constexpr BYTE kToken = 0x0E;
constexpr BYTE kOk = 0x00;
constexpr BYTE kFailed = 0xC0;
constexpr std::size_t kBufferBytes = 285;
constexpr UINT kPageBytes = 256;
// The erase pointer never erases from here up.
constexpr std::uint32_t kEraseLimit = 0x3C000;
constexpr BYTE kBang = 0x21;
constexpr int kBangsForMonitor = 3;
constexpr std::uint64_t kBangWindowBytes = 10;
constexpr const char kMonitorPrompt[] = "\r\nBootloader>";
constexpr BYTE kBootLockMask = 0x3C;

enum Command : BYTE {
    kSignOn = 0x01,
    kSetParameter = 0x02,
    kGetParameter = 0x03,
    kLoadAddress = 0x06,
    kEnterProgmode = 0x10,
    kLeaveProgmode = 0x11,
    kChipErase = 0x12,
    kProgramFlash = 0x13,
    kReadFlash = 0x14,
    kProgramEeprom = 0x15,
    kReadEeprom = 0x16,
    kReadFuse = 0x18,
    kProgramLock = 0x19,
    kReadLock = 0x1A,
    kReadSignature = 0x1B,
    kSpiMulti = 0x1D,
};

}  // namespace

MegaBootloaderCode::MegaBootloaderCode(Build build, const Signature& signature) : m_build(build), m_signature(signature)
{
}

void MegaBootloaderCode::Run(BoardUart& uart, SelfProgramming& chip)
{
    m_pUart = &uart;
    m_pChip = &chip;
    // Set before the loop and not in it: a start over erased flash goes on counting, so the window
    // for the three '!' does not open again.
    m_nTaken = 0;
    m_bMonitor = false;
    for (;;) {
        m_nBangs = 0;
        m_nCount = 0;
        m_nAddress = 0;
        m_nErasePointer = 0;
        m_nDeadlineUs = uart.Ignore(m_nBlinkUs) + m_nFirstByteWaitUs;
        std::uint64_t nLeavesUs = 0;
        try {
            for (bool bLeaves = false; !bLeaves;) {
                BYTE bySequence = 0;
                const std::vector<BYTE> body = Receive(bySequence);
                uart.CommandBegins();
                const std::vector<BYTE> answer = Obey(body, bLeaves);
                // The answer to the leaving command still goes out, because bLeaves is tested only
                // after it.
                Answer(bySequence, answer);
            }
            nLeavesUs = uart.Now();
        } catch (const WaitRanOut& ranOut) {
            nLeavesUs = ranOut.nAtUs;
        }
        // Over erased flash the chip runs on into the boot section again.
        if (chip.ReadFlash(0) != 0xFF || chip.ReadFlash(1) != 0xFF)
            throw SketchStarts{nLeavesUs};
    }
}

BYTE MegaBootloaderCode::Next()
{
    BYTE by = 0;
    try {
        by = m_pUart->Get(m_nDeadlineUs);
    } catch (const SketchStarts& starts) {
        // Get reports a passed deadline as the sketch starting. Run must look at flash word 0
        // first, so this becomes an exception that Run catches.
        throw WaitRanOut{starts.nAtUs};
    }
    m_nDeadlineUs = m_pUart->Now() + m_nByteWaitUs;
    ++m_nTaken;
    // Next does not know where a message begins or ends, so '!' bytes inside a body count too:
    // data holding 21 21 21 starts the monitor of the 2011 build.
    m_nBangs = by == kBang ? m_nBangs + 1 : 0;
    const bool bAnywhere = m_build == Build::Production2011;
    if (m_nBangs == kBangsForMonitor && (bAnywhere || m_nTaken <= kBangWindowBytes)) {
        m_bMonitor = true;
        m_pUart->Send(std::span<const BYTE>(reinterpret_cast<const BYTE*>(kMonitorPrompt), sizeof kMonitorPrompt - 1));
        Hang();
    }
    return by;
}

// Calls Get and not Next, so the byte deadline and the '!' count no longer apply; only an
// exception out of Get ends the loop.
void MegaBootloaderCode::Hang()
{
    // Nothing it hears is a message again until the next reset.
    for (;;)
        m_pUart->Get(0);
}

std::vector<BYTE> MegaBootloaderCode::Receive(BYTE& bySequence)
{
    for (;;) {
        BYTE by = Next();
        while (by != kStart)
            by = Next();
        bySequence = Next();
        const BYTE bySizeHigh = Next();
        const BYTE bySizeLow = Next();
        // After a wrong token the search goes on with the next byte; the bytes already read are
        // not looked at again.
        if (Next() != kToken)
            continue;
        // High byte first: 01 and 0A make 266, a page of 256 bytes behind ten bytes of command
        // header, which fits the buffer.
        const std::size_t nSize = std::size_t{bySizeHigh} << 8 | bySizeLow;
        // Its buffer is not guarded: a longer message runs over it.
        if (nSize > kBufferBytes)
            Hang();
        std::vector<BYTE> body(nSize);
        BYTE byXor = kStart ^ bySequence ^ bySizeHigh ^ bySizeLow ^ kToken;
        for (BYTE& byBody : body) {
            byBody = Next();
            byXor ^= byBody;
        }
        // The checksum is the XOR of the bytes before it, so taking it in as well leaves 0 for an
        // intact message.
        byXor ^= Next();
        // Obey reads body[0] without a check, so an empty body must not get past here.
        if (byXor == 0 && !body.empty() && Takes(bySequence))
            return body;
        ++m_nDropped;
    }
}

bool MegaBootloaderCode::Takes(BYTE bySequence) const
{
    return m_build == Build::Revised2013 || bySequence == 1 || bySequence == static_cast<BYTE>(m_nCount);
}

void MegaBootloaderCode::Answer(BYTE bySequence, const std::vector<BYTE>& body)
{
    std::vector<BYTE> message = {kStart, bySequence, static_cast<BYTE>(body.size() >> 8),
                                 static_cast<BYTE>(body.size()), kToken};
    message.insert(message.end(), body.begin(), body.end());
    BYTE byXor = 0;
    for (const BYTE by : message)
        byXor ^= by;
    message.push_back(byXor);
    m_pUart->Send(message);
    // Dropped messages do not move the count. It may pass 255; Takes compares its low byte, so 256
    // matches number 0.
    m_nCount = m_sequenceCount == SequenceCount::AnswersGiven ? m_nCount + 1 : bySequence + 1U;
}

std::vector<BYTE> MegaBootloaderCode::Obey(const std::vector<BYTE>& body, bool& bLeaves)
{
    const BYTE byCommand = body[0];
    const auto At = [&body](std::size_t nIndex) { return nIndex < body.size() ? body[nIndex] : BYTE{0}; };
    switch (byCommand) {
    case kSignOn:
        return {kSignOn, kOk, 8, 'A', 'V', 'R', 'I', 'S', 'P', '_', '2'};
    case kGetParameter: {
        const BYTE byParameter = At(1);
        const BYTE byValue = byParameter == 0x90 ? 0x0F : byParameter == 0x91 ? 2 : byParameter == 0x92 ? 0x0A : 0;
        return {kGetParameter, kOk, byValue};
    }
    case kSetParameter:
    case kEnterProgmode:
        return {byCommand, kOk};
    case kLeaveProgmode:
        bLeaves = true;
        return {byCommand, kOk};
    case kChipErase:
        m_nErasePointer = 0;
        return {byCommand, m_build == Build::Production2011 ? kOk : kFailed};
    case kLoadAddress: {
        const std::uint32_t nValue =
            std::uint32_t{At(1)} << 24 | std::uint32_t{At(2)} << 16 | std::uint32_t{At(3)} << 8 | At(4);
        // Word address 10000 becomes byte address 20000; the top bit of the value sent is shifted
        // out.
        m_nAddress = nValue << 1;
        return {byCommand, kOk};
    }
    case kProgramFlash:
        return ProgramFlash(body);
    case kProgramEeprom:
        return ProgramEeprom(body);
    case kReadFlash:
    case kReadEeprom:
        return Read(body);
    case kReadSignature:
        return {byCommand, kOk, At(4) < m_signature.size() ? m_signature[At(4)] : BYTE{0}, kOk};
    case kReadFuse: {
        const FuseByte fuse = At(2) != 0x50 ? FuseByte::High : At(3) == 0x08 ? FuseByte::Extended : FuseByte::Low;
        return {byCommand, kOk, m_pChip->ReadFuse(fuse), kOk};
    }
    case kReadLock:
        return {byCommand, kOk, m_pChip->ReadLockBits(), kOk};
    case kProgramLock:
        // Bits outside the mask are passed as 1, which leaves them alone: 00 becomes C3, so only
        // bits 2 to 5 can be programmed.
        m_pChip->ProgramBootLockBits(static_cast<BYTE>(At(4) | ~kBootLockMask));
        return {byCommand, kOk, kOk};
    case kSpiMulti:
        return SpiMulti(body);
    default:
        break;
    }
    return {byCommand, kFailed};
}

std::vector<BYTE> MegaBootloaderCode::ProgramFlash(const std::vector<BYTE>& body)
{
    constexpr std::size_t kData = 10;
    // The smaller of the length claimed and the data carried, rounded down to whole words because
    // the page buffer takes words: 255 claimed with 256 present gives 254.
    const std::size_t nLength =
        std::min<std::size_t>(std::size_t{body[1]} << 8 | body[2], body.size() > kData ? body.size() - kData : 0) &
        ~std::size_t{1};
    SelfProgramming& chip = *m_pChip;
    // The page at its own pointer, whichever page is addressed.
    if (m_nErasePointer < kEraseLimit && chip.ErasePage(m_nErasePointer))
        m_pUart->Busy(chip.PageTimeUs());
    // Moves a whole page even if nothing was erased or the data was shorter, so it keeps level
    // with the address only while full pages are sent in order. The last page it erases is 3BF00.
    m_nErasePointer += kPageBytes;
    for (std::size_t n = 0; n < nLength; n += 2)
        chip.FillBuffer(m_nAddress + static_cast<UINT>(n), body[kData + n], body[kData + n + 1]);
    if (chip.WritePage(m_nAddress))
        m_pUart->Busy(chip.PageTimeUs());
    // Advances, and the answer is kOk, even where the lock bits refused the write.
    m_nAddress += static_cast<std::uint32_t>(nLength);
    return {kProgramFlash, kOk};
}

std::vector<BYTE> MegaBootloaderCode::ProgramEeprom(const std::vector<BYTE>& body)
{
    constexpr std::size_t kData = 10;
    if (m_build == Build::Production2011)
        return {kProgramEeprom, kOk};
    for (std::size_t n = kData; n < body.size(); ++n) {
        // The address was doubled when loaded, so halving it restores the value sent and a step of
        // 2 reaches the next byte: 10 is kept as 20 and writes 10, then 11.
        m_pChip->WriteEeprom(m_nAddress / 2, body[n]);
        m_pUart->Busy(SelfProgramming::kEepromByteUs);
        m_nAddress += 2;
    }
    return {kProgramEeprom, kOk};
}

std::vector<BYTE> MegaBootloaderCode::Read(const std::vector<BYTE>& body)
{
    const bool bFlash = body[0] == kReadFlash;
    // A body too short to hold a length counts as length 0 and so hangs below.
    const UINT nLength = body.size() >= 3 ? UINT{body[1]} << 8 | body[2] : 0;
    // Neither length may be 0, nor the flash's odd: it runs astray.
    if (nLength == 0 || (bFlash && nLength % 2 != 0))
        Hang();
    std::vector<BYTE> answer = {body[0], kOk};
    for (UINT n = 0; n < nLength; ++n)
        answer.push_back(bFlash ? m_pChip->ReadFlash(m_nAddress + n) : m_pChip->ReadEeprom(m_nAddress + n));
    answer.push_back(kOk);
    m_nAddress += nLength;
    return answer;
}

std::vector<BYTE> MegaBootloaderCode::SpiMulti(const std::vector<BYTE>& body) const
{
    const auto At = [&body](std::size_t nIndex) { return nIndex < body.size() ? body[nIndex] : BYTE{0}; };
    // The SPI instruction starts at index 4, so for a signature read its third byte, at index 6,
    // picks the signature byte.
    const BYTE byFirst = At(4);
    BYTE byValue = 0;
    if (byFirst == 0x30)
        byValue = At(6) < m_signature.size() ? m_signature[At(6)] : BYTE{0};
    else if (m_build == Build::Revised2013 && byFirst == 0x50)
        byValue = m_pChip->ReadFuse(FuseByte::Low);
    else if (m_build == Build::Revised2013 && byFirst == 0x58)
        byValue = m_pChip->ReadFuse(FuseByte::High);
    return {kSpiMulti, kOk, 0x00, byFirst, 0x00, byValue, kOk};
}

}  // namespace simulator
