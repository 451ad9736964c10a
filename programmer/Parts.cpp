#include "Parts.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::array<BYTE, 2> kReadLow = {0x50, 0x00};
constexpr std::array<BYTE, 2> kReadHigh = {0x58, 0x08};
constexpr std::array<BYTE, 2> kReadExtended = {0x50, 0x08};
constexpr BYTE kWriteLow = 0xA0;
constexpr BYTE kWriteHigh = 0xA8;
constexpr BYTE kWriteExtended = 0xA4;

// Bit names are listed bit 7 first, as the data sheets print them.
constexpr std::array<const char*, 8> Bits(const char* b7, const char* b6, const char* b5, const char* b4,
                                          const char* b3, const char* b2, const char* b1, const char* b0)
{
    return {b0, b1, b2, b3, b4, b5, b6, b7};
}

constexpr FuseByteInfo Low(BYTE byFactory, std::array<const char*, 8> names)
{
    return {true, kReadLow, kWriteLow, byFactory, names};
}
constexpr FuseByteInfo High(BYTE byFactory, std::array<const char*, 8> names)
{
    return {true, kReadHigh, kWriteHigh, byFactory, names};
}
constexpr FuseByteInfo Extended(BYTE byFactory, std::array<const char*, 8> names)
{
    return {true, kReadExtended, kWriteExtended, byFactory, names};
}
constexpr FuseByteInfo kNoFuse{};

constexpr FuseBit Bit(FuseByte byte, int nBit) { return {true, byte, nBit}; }
constexpr FuseBit kNoBit{};

// A CKSEL value that runs on an internal oscillator, and its frequency.
struct InternalClock {
    int nValue;
    std::uint16_t nKHz;
};

// CKDIV8 as most parts have it: low fuse bit 7.
constexpr FuseBit kCkdiv8 = Bit(FuseByte::Low, 7);

constexpr ClockSelect LowClock(BYTE byMask, std::initializer_list<InternalClock> internal, FuseBit ckdiv8 = kCkdiv8)
{
    ClockSelect clock{FuseByte::Low, byMask, 0, {}, 0, ckdiv8};
    for (const InternalClock& oscillator : internal) {
        clock.wRunsAlone = static_cast<std::uint16_t>(clock.wRunsAlone | (1U << oscillator.nValue));
        clock.anInternalKHz[static_cast<std::size_t>(oscillator.nValue)] = oscillator.nKHz;
    }
    return clock;
}

// ATtiny25/45/85: 0001 is the PLL (64 MHz / 4) and 0011 the ATtiny15
// compatibility mode (1.6 MHz); neither frequency is from a data sheet.
constexpr ClockSelect kTinyX5Clock = LowClock(0x0F, {{1, 16000}, {2, 8000}, {3, 1600}, {4, 128}});
constexpr ClockSelect kTinyX4Clock = LowClock(0x0F, {{2, 8000}, {4, 128}});

constexpr auto kCkselLow = Bits("CKDIV8", "CKOUT", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0");
constexpr auto kTiny2313High =
    Bits("DWEN", "EESAVE", "SPIEN", "WDTON", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0", "RSTDISBL");
constexpr auto kTinyX5High =
    Bits("RSTDISBL", "DWEN", "SPIEN", "WDTON", "EESAVE", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0");
constexpr auto kSelfPrgEn = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SELFPRGEN");
constexpr auto kBootExtended = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "BOOTSZ1", "BOOTSZ0", "BOOTRST");
constexpr auto kMegaBootHigh = Bits("RSTDISBL", "DWEN", "SPIEN", "WDTON", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST");
constexpr auto kBodExtended = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "BODLEVEL2", "BODLEVEL1", "BODLEVEL0");

constexpr std::array<BYTE, 2> kReadsFF = {0xFF, 0xFF};

// The sizes of a part's memories.
struct Memories {
    UINT nFlashWords;
    UINT nFlashPageWords;
    UINT nEepromBytes;
    UINT nEepromPageBytes;
    UINT nCalibrationBytes;
};

struct Waits {
    std::uint32_t nFlashUs;
    std::uint32_t nEepromUs;
    std::uint32_t nEraseUs;
    std::uint32_t nFuseUs;
};

// Where a part's fuses cut it off from this cable.
struct CutOffBits {
    FuseBit spien;
    FuseBit rstdisbl;
    FuseBit dwen;
};

// What every part after the AT90S2313 has in common: a readable signature
// when locked, the lock byte in the fourth byte and readable, a busy
// location that reads 0xFF.
constexpr PartInfo Newer(const char* pszName, Signature signature, Memories memories, BYTE byLockBits,
                         std::array<FuseByteInfo, kFuseBytes> fuses, CutOffBits cutOff, ClockSelect clock,
                         bool bPollsReady, Waits waits)
{
    return {pszName,
            signature,
            false,
            {},
            memories.nFlashWords,
            memories.nFlashPageWords,
            memories.nEepromBytes,
            memories.nEepromPageBytes,
            memories.nCalibrationBytes,
            LockFormat::InFourthByte,
            byLockBits,
            true,
            fuses,
            cutOff.spien,
            cutOff.rstdisbl,
            cutOff.dwen,
            clock,
            bPollsReady,
            kReadsFF,
            kReadsFF,
            waits.nFlashUs,
            waits.nEepromUs,
            waits.nEraseUs,
            waits.nFuseUs};
}

// The ATtiny2313 family: high fuse with DWEN on top and RSTDISBL at bit 0.
constexpr PartInfo Tiny2313(const char* pszName, Signature signature, UINT nWords, UINT nPageWords, UINT nEeprom,
                            std::uint32_t nEraseUs)
{
    return Newer(pszName, signature, {nWords, nPageWords, nEeprom, 4, 2}, 0x03,
                 {Low(0x64, kCkselLow), High(0xDF, kTiny2313High), Extended(0xFF, kSelfPrgEn)},
                 {Bit(FuseByte::High, 5), Bit(FuseByte::High, 0), Bit(FuseByte::High, 7)},
                 LowClock(0x0F, {{2, 4000}, {4, 8000}, {6, 128}}), true, {4500, 4000, nEraseUs, 4500});
}

// ATtiny25/45/85 and ATtiny24A/44A/84A share their fuse layout.
constexpr PartInfo TinyX5(const char* pszName, Signature signature, UINT nWords, UINT nPageWords, UINT nEeprom,
                          ClockSelect clock, std::uint32_t nEraseUs)
{
    return Newer(pszName, signature, {nWords, nPageWords, nEeprom, 4, 1}, 0x03,
                 {Low(0x62, kCkselLow), High(0xDF, kTinyX5High), Extended(0xFF, kSelfPrgEn)},
                 {Bit(FuseByte::High, 5), Bit(FuseByte::High, 7), Bit(FuseByte::High, 6)}, clock, true,
                 {4500, 4000, nEraseUs, 4500});
}

// The ATmega48PA/88PA/168PA/328P family.
constexpr PartInfo MegaPA(const char* pszName, Signature signature, UINT nWords, UINT nPageWords, UINT nEeprom,
                          BYTE byLockBits, FuseByteInfo high, FuseByteInfo extended)
{
    return Newer(pszName, signature, {nWords, nPageWords, nEeprom, 4, 1}, byLockBits,
                 {Low(0x62, kCkselLow), high, extended},
                 {Bit(FuseByte::High, 5), Bit(FuseByte::High, 7), Bit(FuseByte::High, 6)},
                 LowClock(0x0F, {{2, 8000}, {3, 128}}), true, {4500, 3600, 9000, 4500});
}

const PartInfo kParts[] = {
    // The design's part: byte writes, no fuses, lock bits in the second
    // byte and not readable; locked, it echoes the signature's address. It
    // runs from a 4 MHz crystal on the board. Its data sheet gives no lock
    // write time: the 100 ms it has always had.
    {"AT90S2313",
     {0x1E, 0x91, 0x01},
     true,
     {0x00, 0x01, 0x02},
     1024,
     0,
     128,
     0,
     0,
     LockFormat::InSecondByte,
     0x03,
     false,
     {kNoFuse, kNoFuse, kNoFuse},
     kNoBit,
     kNoBit,
     kNoBit,
     {FuseByte::Low, 0, 0, {}, 4000, kNoBit},
     false,
     {0x7F, 0x7F},
     {0x80, 0x7F},
     4000,
     4000,
     10000,
     100000},
    Tiny2313("ATtiny2313", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 4000),
    Tiny2313("ATtiny2313A", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 9000),
    Tiny2313("ATtiny4313", {0x1E, 0x92, 0x0D}, 2048, 32, 256, 9000),
    MegaPA("ATmega328P", {0x1E, 0x95, 0x0F}, 16384, 64, 1024, 0x3F, High(0xD9, kMegaBootHigh),
           Extended(0xFF, kBodExtended)),
    // SPIEN and EESAVE sit in the low fuse, next to the clock bits.
    Newer("ATtiny13A", {0x1E, 0x90, 0x07}, {512, 16, 64, 4, 2}, 0x03,
          {Low(0x6A, Bits("SPIEN", "EESAVE", "WDTON", "CKDIV8", "SUT1", "SUT0", "CKSEL1", "CKSEL0")),
           High(0xFF, Bits(nullptr, nullptr, nullptr, "SELFPRGEN", "DWEN", "BODLEVEL1", "BODLEVEL0", "RSTDISBL")),
           kNoFuse},
          {Bit(FuseByte::Low, 7), Bit(FuseByte::High, 0), Bit(FuseByte::High, 3)},
          LowClock(0x03, {{1, 4800}, {2, 9600}, {3, 128}}, Bit(FuseByte::Low, 4)), true, {4500, 4000, 9000, 4500}),
    TinyX5("ATtiny25", {0x1E, 0x91, 0x08}, 1024, 16, 128, kTinyX5Clock, 4000),
    TinyX5("ATtiny45", {0x1E, 0x92, 0x06}, 2048, 32, 256, kTinyX5Clock, 4000),
    TinyX5("ATtiny85", {0x1E, 0x93, 0x0B}, 4096, 32, 512, kTinyX5Clock, 4000),
    TinyX5("ATtiny24A", {0x1E, 0x91, 0x0B}, 1024, 16, 128, kTinyX4Clock, 9000),
    TinyX5("ATtiny44A", {0x1E, 0x92, 0x07}, 2048, 32, 256, kTinyX4Clock, 9000),
    TinyX5("ATtiny84A", {0x1E, 0x93, 0x0C}, 4096, 32, 512, kTinyX4Clock, 9000),
    // No RDY/BSY and no EEPROM pages in serial mode: data polling, byte
    // writes to the EEPROM.
    Newer("ATmega8A", {0x1E, 0x93, 0x07}, {4096, 32, 512, 0, 4}, 0x3F,
          {Low(0xE1, Bits("BODLEVEL", "BODEN", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0")),
           High(0xD9, Bits("RSTDISBL", "WDTON", "SPIEN", "CKOPT", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST")), kNoFuse},
          {Bit(FuseByte::High, 5), Bit(FuseByte::High, 7), kNoBit},
          LowClock(0x0F, {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}}, kNoBit), false, {4500, 9000, 9000, 4500}),
    MegaPA("ATmega48PA", {0x1E, 0x92, 0x0A}, 2048, 32, 256, 0x03, High(0xDF, kTinyX5High), Extended(0xFF, kSelfPrgEn)),
    MegaPA("ATmega88PA", {0x1E, 0x93, 0x0F}, 4096, 32, 512, 0x3F, High(0xDF, kTinyX5High),
           Extended(0xF9, kBootExtended)),
    MegaPA("ATmega168PA", {0x1E, 0x94, 0x0B}, 8192, 64, 512, 0x3F, High(0xDF, kTinyX5High),
           Extended(0xF9, kBootExtended)),
};

}  // namespace

std::span<const PartInfo> Parts() { return kParts; }

const PartInfo& DesignPart() { return kParts[0]; }

const PartInfo* FindPartBySignature(const Signature& signature)
{
    for (const PartInfo& part : kParts) {
        if (part.signature == signature || (part.bAnswersWhenLocked && part.lockedSignature == signature))
            return &part;
    }
    return nullptr;
}

const PartInfo* FindPartByName(std::string_view name)
{
    const auto* pPart = std::find_if(std::begin(kParts), std::end(kParts), [&](const PartInfo& part) {
        const std::string_view partName = part.pszName;
        return std::equal(partName.begin(), partName.end(), name.begin(), name.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    });
    return pPart == std::end(kParts) ? nullptr : pPart;
}

std::string PartNames()
{
    std::string strNames;
    for (const PartInfo& part : kParts)
        strNames += (strNames.empty() ? "" : ", ") + std::string(part.pszName);
    return strNames;
}
