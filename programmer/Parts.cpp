#include "Parts.h"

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

// An AT90S fuse byte: read with the two codes, written with the bits of
// byWriteMask in the second byte after byWriteCode.
constexpr FuseByteInfo At90sFuse(std::array<BYTE, 2> readCode, BYTE byWriteCode, BYTE byWriteMask, BYTE byFactory,
                                 std::array<const char*, 8> names)
{
    return {true, readCode, byWriteCode, byFactory, names, true, byWriteMask};
}

constexpr FuseBit Bit(FuseByte byte, int nBit) { return {true, byte, nBit}; }
constexpr FuseBit kNoBit{};

// A CKSEL value that runs on an internal oscillator, and its frequency.
struct InternalClock {
    int nValue;
    std::uint16_t nKHz;
};

// The clock-select values that need something on the board, as bit masks
// (bit v: value v); the values in none of them and not internal need a
// crystal or resonator.
struct BoardClocks {
    std::uint16_t wExternalClock;
    std::uint16_t wLowFrequencyCrystal;
    std::uint16_t wExternalRc;
    std::uint16_t wReserved;
};

// CKDIV8 as most parts have it: low fuse bit 7.
constexpr FuseBit kCkdiv8 = Bit(FuseByte::Low, 7);

constexpr ClockSelect LowClock(BYTE byMask, std::initializer_list<InternalClock> internal, BoardClocks board = {},
                               FuseBit ckdiv8 = kCkdiv8)
{
    ClockSelect clock{
        FuseByte::Low,     byMask,         0, {}, 0, ckdiv8, board.wExternalClock, board.wLowFrequencyCrystal,
        board.wExternalRc, board.wReserved};
    for (const InternalClock& oscillator : internal) {
        clock.wRunsAlone = static_cast<std::uint16_t>(clock.wRunsAlone | (1U << oscillator.nValue));
        clock.anInternalKHz[static_cast<std::size_t>(oscillator.nValue)] = oscillator.nKHz;
    }
    return clock;
}

// ATtiny25/45/85: 0001 is the PLL (64 MHz / 4) and 0011 the ATtiny15
// compatibility mode (1.6 MHz); neither frequency is from a data sheet.
// On both families 0110 is the 32.768 kHz crystal; the ATtiny25's 0101
// and 0111 and the ATtiny24A's 0001, 0011, 0101 and 0111 are reserved
// (neither from a data sheet).
constexpr ClockSelect kTinyX5Clock =
    LowClock(0x0F, {{1, 16000}, {2, 8000}, {3, 1600}, {4, 128}}, {0x0001, 0x0040, 0, 0x00A0});
constexpr ClockSelect kTinyX4Clock = LowClock(0x0F, {{2, 8000}, {4, 128}}, {0x0001, 0x0040, 0, 0x00AA});
// ATtiny261A/461A/861A: 0001 is the 16 MHz PLL.
constexpr ClockSelect kTiny861Clock = LowClock(0x0F, {{1, 16000}, {2, 8000}, {3, 128}}, {0x0001, 0, 0, 0});

constexpr auto kCkselLow = Bits("CKDIV8", "CKOUT", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0");
constexpr auto kTiny2313High =
    Bits("DWEN", "EESAVE", "SPIEN", "WDTON", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0", "RSTDISBL");
constexpr auto kTinyX5High =
    Bits("RSTDISBL", "DWEN", "SPIEN", "WDTON", "EESAVE", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0");
constexpr auto kSelfPrgEn = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SELFPRGEN");
constexpr auto kBootExtended = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "BOOTSZ1", "BOOTSZ0", "BOOTRST");
constexpr auto kMegaBootHigh = Bits("RSTDISBL", "DWEN", "SPIEN", "WDTON", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST");
constexpr auto kBodExtended = Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "BODLEVEL2", "BODLEVEL1", "BODLEVEL0");

constexpr auto kClassicLow = Bits("BODLEVEL", "BODEN", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0");
constexpr auto kJtagHigh = Bits("OCDEN", "JTAGEN", "SPIEN", "CKOPT", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST");
constexpr auto kJtagWdtHigh = Bits("OCDEN", "JTAGEN", "SPIEN", "WDTON", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST");
// 0001-0100: the calibrated RC oscillator at 1, 2, 4 and 8 MHz.
// 0000 external clock, 0101-1000 external RC, 1001 the low-frequency
// crystal: the ATmega8A's table, which its classic siblings share.
constexpr ClockSelect kClassicClock =
    LowClock(0x0F, {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}}, {0x0001, 0x0200, 0x01E0, 0});
// 0000 external clock, 0100-0101 the low-frequency crystal, 0001 reserved.
constexpr ClockSelect kMegaPAClock = LowClock(0x0F, {{2, 8000}, {3, 128}}, {0x0001, 0x0030, 0, 0x0002});

constexpr std::array<BYTE, 2> kReadsFF = {0xFF, 0xFF};
// The AT90S EEPROM erases a byte before writing it: 00, then FF.
constexpr std::array<BYTE, 2> kErasesThenWrites = {0x00, 0xFF};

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

// The lock byte of the page-mode parts: LB1, LB2, then the boot lock bits.
constexpr std::array<const char*, 8> LockBits(BYTE byPresent)
{
    constexpr std::array<const char*, 8> kNames = {"LB1", "LB2", "BLB01", "BLB02", "BLB11", "BLB12", nullptr, nullptr};
    std::array<const char*, 8> names{};
    for (std::size_t nBit = 0; nBit < names.size(); ++nBit)
        names[nBit] = ((byPresent >> nBit) & 1) != 0 ? kNames[nBit] : nullptr;
    return names;
}

// What every part after the AT90S2313 has in common: a readable signature
// when locked, the lock byte in the fourth byte and readable, a busy
// location that reads 0xFF.
constexpr PartInfo Newer(const char* pszName, Signature signature, Memories memories, BYTE byLockBits,
                         std::array<FuseByteInfo, kFuseBytes> fuses, CutOffBits cutOff, ClockSelect clock,
                         bool bPollsReady, Waits waits)
{
    PartInfo part{pszName,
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
    part.lockBitNames = LockBits(byLockBits);
    return part;
}

// The ATtiny2313 family: high fuse with DWEN on top and RSTDISBL at bit 0.
constexpr PartInfo Tiny2313(const char* pszName, Signature signature, UINT nWords, UINT nPageWords, UINT nEeprom,
                            std::uint32_t nEraseUs)
{
    return Newer(pszName, signature, {nWords, nPageWords, nEeprom, 4, 2}, 0x03,
                 {Low(0x64, kCkselLow), High(0xDF, kTiny2313High), Extended(0xFF, kSelfPrgEn)},
                 {Bit(FuseByte::High, 5), Bit(FuseByte::High, 0), Bit(FuseByte::High, 7)},
                 LowClock(0x0F, {{2, 4000}, {4, 8000}, {6, 128}}, {0x0001, 0, 0, 0x00AA}), true,
                 {4500, 4000, nEraseUs, 4500});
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
                 {Bit(FuseByte::High, 5), Bit(FuseByte::High, 7), Bit(FuseByte::High, 6)}, kMegaPAClock, true,
                 {4500, 3600, 9000, 4500});
}

// The ATmega8A's generation: BOD and the four-frequency RC in the low fuse,
// no DWEN or RSTDISBL, calibration for each of the four frequencies.
constexpr PartInfo MegaClassic(const char* pszName, Signature signature, Memories memories, FuseByteInfo high,
                               FuseByteInfo extended, bool bPollsReady)
{
    return Newer(pszName, signature, memories, 0x3F, {Low(0xE1, kClassicLow), high, extended},
                 {Bit(FuseByte::High, 5), kNoBit, kNoBit}, kClassicClock, bPollsReady, {4500, 9000, 9000, 4500});
}

// The JTAG ATmegas with CKDIV8: ATmega162, 644PA, 1284P and 2560.
constexpr PartInfo MegaJtag(const char* pszName, Signature signature, Memories memories, FuseByteInfo extended,
                            ClockSelect clock, std::uint32_t nEepromUs)
{
    return Newer(pszName, signature, memories, 0x3F, {Low(0x62, kCkselLow), High(0x99, kJtagWdtHigh), extended},
                 {Bit(FuseByte::High, 5), kNoBit, kNoBit}, clock, true, {4500, nEepromUs, 9000, 4500});
}

// How an AT90S part's lock bits and fuses are written and read.
struct At90sLocks {
    bool bReadable;
    std::array<const char*, 8> names;  // as the lock read shows them
};

struct At90sBusy {
    std::array<BYTE, 2> flash;
    std::array<BYTE, 2> eeprom;
    std::uint32_t nProgramUs;
};

// The AT90S2313's siblings: byte writes, lock bits written in the second
// byte, no RDY/BSY, every part run from the board's crystal (4 MHz here)
// unless its fuse says otherwise. Locked in mode 3 each echoes the
// signature's address. No data sheet gives the lock write's time: the
// 20 ms that is safe for any write on them.
constexpr PartInfo At90s(const char* pszName, Signature signature, UINT nWords, UINT nEeprom, At90sLocks locks,
                         FuseByteInfo fuse, ClockSelect clock, At90sBusy busy)
{
    PartInfo part{pszName,
                  signature,
                  true,
                  {0x00, 0x01, 0x02},
                  nWords,
                  0,
                  nEeprom,
                  0,
                  0,
                  LockFormat::InSecondByte,
                  0x03,
                  locks.bReadable,
                  {fuse, kNoFuse, kNoFuse},
                  kNoBit,
                  kNoBit,
                  kNoBit,
                  clock,
                  false,
                  busy.flash,
                  busy.eeprom,
                  busy.nProgramUs,
                  busy.nProgramUs,
                  20000,
                  20000};
    part.lockBitNames = locks.names;
    // Where the fuse byte shows it, SPIEN is bit 5 (12Sx xxxF, xxS9 8765);
    // the serial write never carries it.
    if (fuse.bPresent)
        part.spien = Bit(FuseByte::Low, 5);
    return part;
}

// The lock read of the AT90S2323/2343/8535 (58: 12Sx xxxF) is also how
// their one fuse is read; the AT90S4433's shows LB2, LB1 in bits 2 and 1.
constexpr std::array<BYTE, 2> kReadLockAndFuse = {0x58, 0x00};
constexpr At90sLocks kLocksOnTop{true, Bits("LB1", "LB2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)};
constexpr At90sLocks kLocksUnread{false, Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "LB2", "LB1", nullptr)};
// The board's 4 MHz crystal, whatever the fuses: there is no internal
// oscillator to choose.
constexpr ClockSelect kBoardCrystal = LowClock(0x00, {{0, 4000}});
constexpr At90sBusy kBusyFF9ms{kReadsFF, kErasesThenWrites, 9000};

// The AT90S2323/2343/8535: one fuse bit (FSTRT, or RCEN on the 2343),
// written with AC 1011 111x and read with the lock bits; it acts only after
// a power cycle.
constexpr PartInfo At90sOneFuse(const char* pszName, Signature signature, UINT nWords, UINT nEeprom,
                                const char* pszFuse, BYTE byFactory, ClockSelect clock)
{
    PartInfo part = At90s(pszName, signature, nWords, nEeprom, kLocksOnTop,
                          At90sFuse(kReadLockAndFuse, 0xBE, 0x01, byFactory,
                                    Bits(nullptr, nullptr, "SPIEN", nullptr, nullptr, nullptr, nullptr, pszFuse)),
                          clock, kBusyFF9ms);
    part.bFusesLatchAtPowerUp = true;
    return part;
}

// The AT90S1200's handshake: no echo to trust, and a RESET pulse after
// every chip erase.
constexpr PartInfo WithoutEcho(PartInfo part)
{
    part.bEnableEchoes = false;
    part.bRestartsAfterErase = true;
    return part;
}

// A fuse byte whose write takes fewer bits than eight; the others read 1.
constexpr FuseByteInfo Narrow(FuseByteInfo fuse, BYTE byWriteMask)
{
    fuse.byWriteMask = byWriteMask;
    return fuse;
}

constexpr FuseByteInfo kMega103Extended =
    Narrow(Extended(0xFD, Bits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "M103C", "WDTON")), 0x03);

// The other names a row is found by (PartInfo::pszOtherNames).
constexpr PartInfo Also(PartInfo part, const char* pszOtherNames)
{
    part.pszOtherNames = pszOtherNames;
    return part;
}

const PartInfo kParts[] = {
    // The design's part: byte writes, no fuses, lock bits in the second
    // byte and not readable; locked, it echoes the signature's address. It
    // runs from a 4 MHz crystal on the board. Its data sheet gives no lock
    // write time: the 100 ms it has always had.
    Also(PartInfo{"AT90S2313",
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
         "2313"),
    Also(Tiny2313("ATtiny2313", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 4000), "t2313"),
    Also(Tiny2313("ATtiny2313A", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 9000), "t2313a"),
    Also(Tiny2313("ATtiny4313", {0x1E, 0x92, 0x0D}, 2048, 32, 256, 9000), "t4313"),
    Also(MegaPA("ATmega328P", {0x1E, 0x95, 0x0F}, 16384, 64, 1024, 0x3F, High(0xD9, kMegaBootHigh),
                Extended(0xFF, kBodExtended)),
         "m328p"),
    // SPIEN and EESAVE sit in the low fuse, next to the clock bits.
    Also(Newer("ATtiny13A", {0x1E, 0x90, 0x07}, {512, 16, 64, 4, 2}, 0x03,
               {Low(0x6A, Bits("SPIEN", "EESAVE", "WDTON", "CKDIV8", "SUT1", "SUT0", "CKSEL1", "CKSEL0")),
                High(0xFF, Bits(nullptr, nullptr, nullptr, "SELFPRGEN", "DWEN", "BODLEVEL1", "BODLEVEL0", "RSTDISBL")),
                kNoFuse},
               {Bit(FuseByte::Low, 7), Bit(FuseByte::High, 0), Bit(FuseByte::High, 3)},
               LowClock(0x03, {{1, 4800}, {2, 9600}, {3, 128}}, {0x0001, 0, 0, 0}, Bit(FuseByte::Low, 4)), true,
               {4500, 4000, 9000, 4500}),
         "t13a,t13,ATtiny13"),
    Also(TinyX5("ATtiny25", {0x1E, 0x91, 0x08}, 1024, 16, 128, kTinyX5Clock, 4000), "t25"),
    Also(TinyX5("ATtiny45", {0x1E, 0x92, 0x06}, 2048, 32, 256, kTinyX5Clock, 4000), "t45"),
    Also(TinyX5("ATtiny85", {0x1E, 0x93, 0x0B}, 4096, 32, 512, kTinyX5Clock, 4000), "t85"),
    Also(TinyX5("ATtiny24A", {0x1E, 0x91, 0x0B}, 1024, 16, 128, kTinyX4Clock, 9000), "t24a,t24,ATtiny24"),
    Also(TinyX5("ATtiny44A", {0x1E, 0x92, 0x07}, 2048, 32, 256, kTinyX4Clock, 9000), "t44a,t44,ATtiny44"),
    Also(TinyX5("ATtiny84A", {0x1E, 0x93, 0x0C}, 4096, 32, 512, kTinyX4Clock, 9000), "t84a,t84,ATtiny84"),
    // No RDY/BSY and no EEPROM pages in serial mode: data polling, byte
    // writes to the EEPROM.
    Also(Newer("ATmega8A", {0x1E, 0x93, 0x07}, {4096, 32, 512, 0, 4}, 0x3F,
               {Low(0xE1, Bits("BODLEVEL", "BODEN", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0")),
                High(0xD9, Bits("RSTDISBL", "WDTON", "SPIEN", "CKOPT", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST")),
                kNoFuse},
               {Bit(FuseByte::High, 5), Bit(FuseByte::High, 7), kNoBit},
               LowClock(0x0F, {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}}, {0x0001, 0x0200, 0x01E0, 0}, kNoBit), false,
               {4500, 9000, 9000, 4500}),
         "m8a,m8,ATmega8"),
    Also(MegaPA("ATmega48PA", {0x1E, 0x92, 0x0A}, 2048, 32, 256, 0x03, High(0xDF, kTinyX5High),
                Extended(0xFF, kSelfPrgEn)),
         "m48pa"),
    Also(MegaPA("ATmega88PA", {0x1E, 0x93, 0x0F}, 4096, 32, 512, 0x3F, High(0xDF, kTinyX5High),
                Extended(0xF9, kBootExtended)),
         "m88pa"),
    Also(MegaPA("ATmega168PA", {0x1E, 0x94, 0x0B}, 8192, 64, 512, 0x3F, High(0xDF, kTinyX5High),
                Extended(0xF9, kBootExtended)),
         "m168pa"),

    // The parallel-port era. The AT90S1200 has no fuse instruction and no
    // reliable echo; after a chip erase it wants RESET pulsed.
    Also(WithoutEcho(At90s("AT90S1200", {0x1E, 0x90, 0x01}, 512, 64, kLocksUnread, kNoFuse, kBoardCrystal,
                           {kReadsFF, kErasesThenWrites, 4000})),
         "1200"),
    Also(At90sOneFuse("AT90S2323", {0x1E, 0x91, 0x02}, 1024, 128, "FSTRT", 0xDF, kBoardCrystal), "2343"),
    // RCEN programmed (the factory state) runs the internal RC oscillator
    // at about 1 MHz; unprogrammed, the chip wants a clock on PB3, which
    // the board may not have.
    Also(At90sOneFuse("AT90S2343", {0x1E, 0x91, 0x03}, 1024, 128, "RCEN", 0xDE,
                      LowClock(0x01, {{0, 1000}}, {0x0002, 0, 0, 0})),
         "2343"),
    // Fuses read with 50 (xxS9 8765) and written as AC 101i iiii; CKSEL
    // only sets the start-up delay of the crystal oscillator.
    Also(At90s("AT90S4433", {0x1E, 0x92, 0x03}, 2048, 256,
               {true, Bits(nullptr, nullptr, nullptr, nullptr, nullptr, "LB2", "LB1", nullptr)},
               At90sFuse(kReadLow, 0xA0, 0x1F, 0xDA,
                         Bits(nullptr, nullptr, "SPIEN", "BODLEVEL", "BODEN", "CKSEL2", "CKSEL1", "CKSEL0")),
               kBoardCrystal, kBusyFF9ms),
         "4433"),
    // Like the AT90S2313: no fuse instruction, its busy reads.
    Also(At90s("AT90S8515", {0x1E, 0x93, 0x01}, 4096, 512, kLocksUnread, kNoFuse, kBoardCrystal,
               {{0x7F, 0x7F}, {0x80, 0x7F}, 4000}),
         "8515"),
    Also(At90sOneFuse("AT90S8535", {0x1E, 0x93, 0x03}, 4096, 512, "FSTRT", 0xDF, kBoardCrystal), "8535"),

    Also(MegaClassic("ATmega8515", {0x1E, 0x93, 0x06}, {4096, 32, 512, 0, 4},
                     High(0xD9, Bits("S8515C", "WDTON", "SPIEN", "CKOPT", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST")),
                     kNoFuse, false),
         "m8515"),
    Also(MegaClassic("ATmega8535", {0x1E, 0x93, 0x08}, {4096, 32, 512, 0, 4},
                     High(0xD9, Bits("S8535C", "WDTON", "SPIEN", "CKOPT", "EESAVE", "BOOTSZ1", "BOOTSZ0", "BOOTRST")),
                     kNoFuse, false),
         "m8535"),
    Also(MegaClassic("ATmega16A", {0x1E, 0x94, 0x03}, {8192, 64, 512, 4, 4}, High(0x99, kJtagHigh), kNoFuse, true),
         "m16a,m16,ATmega16"),
    Also(MegaClassic("ATmega32A", {0x1E, 0x95, 0x02}, {16384, 64, 1024, 4, 4}, High(0x99, kJtagHigh), kNoFuse, true),
         "m32a,m32,ATmega32"),
    // No RDY/BSY and EEPROM byte writes; the extended fuse takes two bits.
    Also(MegaClassic("ATmega64A", {0x1E, 0x96, 0x02}, {32768, 128, 2048, 0, 4}, High(0x99, kJtagHigh), kMega103Extended,
                     false),
         "m64a,m64,ATmega64"),
    Also(MegaClassic("ATmega128A", {0x1E, 0x97, 0x02}, {65536, 128, 4096, 0, 4}, High(0x99, kJtagHigh),
                     kMega103Extended, false),
         "m128a,m128,ATmega128"),
    // Its extended fuse has the BOD bits at 3..1; 0010 is its only RC.
    Also(MegaJtag(
             "ATmega162", {0x1E, 0x94, 0x04}, {8192, 64, 512, 4, 1},
             Extended(0xFF, Bits(nullptr, nullptr, nullptr, "M161C", "BODLEVEL2", "BODLEVEL1", "BODLEVEL0", nullptr)),
             LowClock(0x0F, {{2, 8000}}), 9000),
         "m162"),
    Also(MegaJtag("ATmega644PA", {0x1E, 0x96, 0x0A}, {32768, 128, 2048, 8, 1}, Extended(0xFF, kBodExtended),
                  kMegaPAClock, 3600),
         "m644pa,m644p,ATmega644P"),
    Also(MegaJtag("ATmega1284P", {0x1E, 0x97, 0x05}, {65536, 128, 4096, 8, 1}, Extended(0xFF, kBodExtended),
                  kMegaPAClock, 3600),
         "m1284p"),
    // 128K words: the upper half through Load Extended Address.
    Also(MegaJtag("ATmega2560", {0x1E, 0x98, 0x01}, {131072, 128, 4096, 8, 1}, Extended(0xFF, kBodExtended),
                  kMegaPAClock, 9000),
         "m2560"),
    Also(MegaPA("ATmega328", {0x1E, 0x95, 0x14}, 16384, 64, 1024, 0x3F, High(0xD9, kMegaBootHigh),
                Extended(0xFF, kBodExtended)),
         "m328"),
    // The A parts of the PA family: their own signatures, and otherwise
    // the PA parts' rows.
    Also(MegaPA("ATmega48A", {0x1E, 0x92, 0x05}, 2048, 32, 256, 0x03, High(0xDF, kTinyX5High),
                Extended(0xFF, kSelfPrgEn)),
         "m48a,m48,ATmega48"),
    Also(MegaPA("ATmega88A", {0x1E, 0x93, 0x0A}, 4096, 32, 512, 0x3F, High(0xDF, kTinyX5High),
                Extended(0xF9, kBootExtended)),
         "m88a,m88,ATmega88"),
    Also(MegaPA("ATmega168A", {0x1E, 0x94, 0x06}, 8192, 64, 512, 0x3F, High(0xDF, kTinyX5High),
                Extended(0xF9, kBootExtended)),
         "m168a,m168,ATmega168"),
    // No RDY/BSY, EEPROM byte writes, SPIEN and RSTDISBL at high bits 3 and
    // 4; PLLCK with CKSEL 0001 is the 16 MHz PLL.
    Also(Newer("ATtiny26", {0x1E, 0x91, 0x09}, {1024, 16, 128, 0, 4}, 0x03,
               {Low(0xE1, Bits("PLLCK", "CKOPT", "SUT1", "SUT0", "CKSEL3", "CKSEL2", "CKSEL1", "CKSEL0")),
                Narrow(High(0xF7, Bits(nullptr, nullptr, nullptr, "RSTDISBL", "SPIEN", "EESAVE", "BODLEVEL", "BODEN")),
                       0x1F),
                kNoFuse},
               {Bit(FuseByte::High, 3), Bit(FuseByte::High, 4), kNoBit}, kClassicClock, false,
               {4500, 9000, 9000, 4500}),
         "t26"),
    Also(TinyX5("ATtiny261A", {0x1E, 0x91, 0x0C}, 1024, 16, 128, kTiny861Clock, 9000), "t261a,t261,ATtiny261"),
    Also(TinyX5("ATtiny461A", {0x1E, 0x92, 0x08}, 2048, 32, 256, kTiny861Clock, 9000), "t461a,t461,ATtiny461"),
    Also(TinyX5("ATtiny861A", {0x1E, 0x93, 0x0D}, 4096, 32, 512, kTiny861Clock, 9000), "t861a,t861,ATtiny861"),
};

}  // namespace

std::span<const PartInfo> Parts() { return kParts; }

const PartInfo& DesignPart() { return kParts[0]; }
