#include "ChipFacts.h"

#include <algorithm>
#include <cctype>

namespace simulator {

namespace {

constexpr FuseBit Bit(FuseByte byte, int nBit) { return {true, byte, nBit}; }
constexpr FuseBit kNoBit{};

// --- fuse bytes

// The fuse instructions of every part but the AT90S parts: read 50 00,
// 58 08 and 50 08, write AC A0, AC A8 and AC A4 with the value in the
// fourth byte.
constexpr FuseCell Fuse(BYTE byRead, BYTE byReadSecond, BYTE byWrite, BYTE byImplemented, BYTE byFactory,
                        BYTE byWriteBits)
{
    return {true, byRead, {byReadSecond, 0xFF}, {byWrite, 0xFF}, false, byWriteBits, byImplemented, byFactory};
}
constexpr FuseCell Low(BYTE byImplemented, BYTE byFactory, BYTE byWriteBits = 0xFF)
{
    return Fuse(0x50, 0x00, 0xA0, byImplemented, byFactory, byWriteBits);
}
constexpr FuseCell High(BYTE byImplemented, BYTE byFactory, BYTE byWriteBits = 0xFF)
{
    return Fuse(0x58, 0x08, 0xA8, byImplemented, byFactory, byWriteBits);
}
constexpr FuseCell Extended(BYTE byImplemented, BYTE byFactory, BYTE byWriteBits = 0xFF)
{
    return Fuse(0x50, 0x08, 0xA4, byImplemented, byFactory, byWriteBits);
}
constexpr FuseCell kNoFuse{};

// The AT90S parts' one fuse byte: a read whose second byte is not looked
// at, and a write whose second byte carries the bits (writeSecond's mask
// leaves them out).
constexpr FuseCell At90sFuse(BYTE byRead, SecondByte write, BYTE byImplemented, BYTE byFactory)
{
    return {true, byRead, {0x00, 0x00}, write, true, static_cast<BYTE>(~write.byMask), byImplemented, byFactory};
}

// --- lock bits

// `AC 111x xxxx xxxx xxxx 11ii iiii`, and `AC E0 00 data` as the tables
// that print it so.
constexpr SecondByte kLockWrite111{0xE0, 0xE0};
constexpr SecondByte kLockWriteE0{0xE0, 0xFF};
// The AT90S parts: `AC 111x x21x` on the AT90S2313 and AT90S8515,
// `AC 1111 1211` on the others.
constexpr SecondByte kLockWriteAt90s{0xE0, 0xE0};
constexpr SecondByte kLockWriteAt90sStrict{0xF9, 0xF9};

// The lock byte of the newer parts: written in the fourth byte, read by
// `58 00`, each bit where it lies.
constexpr LockFacts LockByte(BYTE byBits, SecondByte write)
{
    LockFacts lock{byBits, write, false, true, 0x58, {0x00, 0xFF}, {}};
    for (std::size_t n = 0; n < kLockBits; ++n)
        lock.anReadBit[n] = ((byBits >> n) & 1U) != 0 ? static_cast<int>(n) : -1;
    return lock;
}
constexpr BYTE kLb = 0x03;     // LB1, LB2
constexpr BYTE kLbBlb = 0x3F;  // and BLB01 to BLB12

// LB1 and LB2 in the write's second byte; nLb1Bit < 0: no lock read.
constexpr LockFacts At90sLock(SecondByte write, int nLb1Bit = -1, int nLb2Bit = -1)
{
    LockFacts lock{kLb, write, true, nLb1Bit >= 0, 0x58, {0x00, 0x00}, {}};
    lock.anReadBit = {nLb1Bit, nLb2Bit, -1, -1, -1, -1};
    return lock;
}

// --- clocks

constexpr ClockChoice Rc(std::uint32_t nKHz) { return {ClockSource::Internal, nKHz}; }
constexpr ClockChoice kExternal{ClockSource::ExternalClock, 0};
constexpr ClockChoice kCrystal{ClockSource::Crystal, 0};
constexpr ClockChoice kWatch{ClockSource::LowFrequencyCrystal, 0};
constexpr ClockChoice kRcNetwork{ClockSource::ExternalRc, 0};
constexpr ClockChoice kReserved{ClockSource::Reserved, 0};

// CKSEL3..0 in the low fuse, CKDIV8 in its bit 7.
constexpr ClockFuses Cksel(const std::array<ClockChoice, 16>& choices, FuseBit ckdiv8 = Bit(FuseByte::Low, 7))
{
    return {FuseByte::Low, 0x0F, choices, ckdiv8, kNoBit, 0, 0};
}

// ATtiny2313/2313A/4313.
constexpr ClockFuses kTiny2313Clock =
    Cksel({kExternal, kReserved, Rc(4000), kReserved, Rc(8000), kReserved, Rc(128), kReserved, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// The ATmega328P's table, shared by the PA and A parts, the ATmega328 and
// (†) the ATmega644PA/1284P/2560: 0110-0111 full-swing and 1000-1111
// low-power crystal oscillators.
constexpr ClockFuses kMega328Clock =
    Cksel({kExternal, kReserved, Rc(8000), Rc(128), kWatch, kWatch, kCrystal, kCrystal, kCrystal, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// ATtiny13A: CKSEL1..0 and CKDIV8 in bit 4; 01 = 4.8 MHz by elimination †.
constexpr ClockFuses kTiny13Clock = {
    FuseByte::Low, 0x03, {kExternal, Rc(4800), Rc(9600), Rc(128)}, Bit(FuseByte::Low, 4), kNoBit, 0, 0};
// ATtiny25/45/85: 0001 the PLL † and 0011 the ATtiny15 compatibility mode
// † (from part description files, not a data sheet). Their frequencies are
// not among the facts: the PLL's 16 MHz as the ATtiny261A's, and the
// ATtiny15's 1.6 MHz, both unconfirmed. 0101 and 0111 reserved †.
constexpr ClockFuses kTiny25Clock =
    Cksel({kExternal, Rc(16000), Rc(8000), Rc(1600), Rc(128), kReserved, kWatch, kReserved, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// ATtiny24A/44A/84A: 0001, 0011, 0101, 0111 reserved †.
constexpr ClockFuses kTiny24Clock =
    Cksel({kExternal, kReserved, Rc(8000), kReserved, Rc(128), kReserved, kWatch, kReserved, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// ATmega8A, and (†) the ATmega8515/8535/16A/32A/64A/128A: the calibrated
// RC oscillator at 1, 2, 4 or 8 MHz, no CKDIV8.
constexpr std::array<ClockChoice, 16> kMega8Choices = {
    kExternal,  Rc(1000), Rc(2000), Rc(4000), Rc(8000), kRcNetwork, kRcNetwork, kRcNetwork,
    kRcNetwork, kWatch,   kCrystal, kCrystal, kCrystal, kCrystal,   kCrystal,   kCrystal};
constexpr ClockFuses kMega8Clock = Cksel(kMega8Choices, kNoBit);
// ATtiny26 †: the ATmega8A's table, and PLLCK (low fuse bit 7) programmed
// with CKSEL 0001 runs it on its 16 MHz PLL.
constexpr ClockFuses kTiny26Clock = {FuseByte::Low, 0x0F, kMega8Choices, kNoBit, Bit(FuseByte::Low, 7), 0x01, 16000};
// ATmega162 †.
constexpr ClockFuses kMega162Clock =
    Cksel({kExternal, kReserved, Rc(8000), kReserved, kWatch, kWatch, kWatch, kWatch, kCrystal, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// ATtiny261A/461A/861A †: 0001 the 16 MHz PLL, 0100 the only low-frequency
// crystal setting.
constexpr ClockFuses kTiny261Clock =
    Cksel({kExternal, Rc(16000), Rc(8000), Rc(128), kWatch, kReserved, kReserved, kReserved, kCrystal, kCrystal,
           kCrystal, kCrystal, kCrystal, kCrystal, kCrystal, kCrystal});
// AT90S2343: RCEN (bit 0) programmed runs it on its internal RC oscillator,
// unprogrammed on a clock fed into PB3 †. The oscillator's frequency is not
// among the facts: 1 MHz, unconfirmed.
constexpr ClockFuses kAt90s2343Clock = {FuseByte::Low, 0x01, {Rc(1000), kExternal}, kNoBit, kNoBit, 0, 0};
// The AT90S parts that always run from XTAL1.
constexpr ClockFuses kBoardCrystal{};

// --- the page-mode parts, by family

struct Family {
    LockFacts lock;
    std::array<FuseCell, kFuseBytes> fuses;
    FuseBit spien;
    FuseBit rstdisbl;
    FuseBit dwen;
    FuseBit eesave;
    ClockFuses clock;
    bool bPollsReady;
    bool bLoadsExtendedAddress;
    std::uint32_t nFlashWriteUs;
    std::uint32_t nEepromWriteUs;
    std::uint32_t nEraseUs;
    std::uint32_t nFuseWriteUs;
};

// Every page-mode part: the location being written reads 0xFF.
constexpr ChipFacts Paged(const char* pszName, Signature signature, UINT nFlashWords, UINT nPageWords, UINT nEeprom,
                          UINT nEepromPage, UINT nCalibration, const Family& family)
{
    return {.pszName = pszName,
            .signature = signature,
            .nFlashWords = nFlashWords,
            .nFlashPageWords = nPageWords,
            .nEepromBytes = nEeprom,
            .nEepromPageBytes = nEepromPage,
            .nCalibrationBytes = nCalibration,
            .bPollsReady = family.bPollsReady,
            .bLoadsExtendedAddress = family.bLoadsExtendedAddress,
            .lock = family.lock,
            .fuses = family.fuses,
            .spien = family.spien,
            .rstdisbl = family.rstdisbl,
            .dwen = family.dwen,
            .eesave = family.eesave,
            .clock = family.clock,
            .flashBusyReads = {0xFF, 0xFF},
            .eepromBusyReads = {0xFF, 0xFF},
            .nFlashWriteUs = family.nFlashWriteUs,
            .nEepromWriteUs = family.nEepromWriteUs,
            .nEraseUs = family.nEraseUs,
            .nFuseWriteUs = family.nFuseWriteUs};
}

constexpr FuseBit kHigh5 = Bit(FuseByte::High, 5);
constexpr FuseBit kHigh6 = Bit(FuseByte::High, 6);
constexpr FuseBit kHigh7 = Bit(FuseByte::High, 7);
constexpr FuseBit kHigh3 = Bit(FuseByte::High, 3);

// ATtiny2313: DWEN 7, EESAVE 6, SPIEN 5, RSTDISBL 0 in the high fuse,
// SELFPRGEN alone in the extended fuse. The ATtiny2313A's and ATtiny4313's
// waits are unconfirmed †, and their erase takes 9 ms, not 4.
constexpr Family kTiny2313 = {.lock = LockByte(kLb, kLockWriteE0),
                              .fuses = {Low(0xFF, 0x64), High(0xFF, 0xDF), Extended(0x01, 0xFF)},
                              .spien = kHigh5,
                              .rstdisbl = Bit(FuseByte::High, 0),
                              .dwen = kHigh7,
                              .eesave = kHigh6,
                              .clock = kTiny2313Clock,
                              .bPollsReady = true,
                              .bLoadsExtendedAddress = false,
                              .nFlashWriteUs = 4500,
                              .nEepromWriteUs = 4000,
                              .nEraseUs = 4000,
                              .nFuseWriteUs = 4500};
constexpr Family kTiny2313A = [] {
    Family family = kTiny2313;
    family.nEraseUs = 9000;
    return family;
}();

// The ATmega48A/PA/88A/PA/168A/PA/328/P data sheet: RSTDISBL 7, DWEN 6,
// SPIEN 5, EESAVE 3 in the high fuse; its instruction table lists Load
// Extended Address, which none of these sizes needs. The ATmega328P's
// extended fuse holds BODLEVEL2..0 (`xxxx xiii`), its high fuse BOOTSZ and
// BOOTRST.
constexpr Family kMega328 = {.lock = LockByte(kLbBlb, kLockWriteE0),
                             .fuses = {Low(0xFF, 0x62), High(0xFF, 0xD9), Extended(0x07, 0xFF, 0x07)},
                             .spien = kHigh5,
                             .rstdisbl = kHigh7,
                             .dwen = kHigh6,
                             .eesave = kHigh3,
                             .clock = kMega328Clock,
                             .bPollsReady = true,
                             .bLoadsExtendedAddress = true,
                             .nFlashWriteUs = 4500,
                             .nEepromWriteUs = 3600,
                             .nEraseUs = 9000,
                             .nFuseWriteUs = 4500};
// The ATmega48PA/48A: LB1 and LB2 only, SELFPRGEN alone in the extended
// fuse (`xxxx xxxi`), BODLEVEL2..0 in the high fuse. t_WD_FUSE of the PA
// and A parts is unconfirmed †.
constexpr Family kMega48 = [] {
    Family family = kMega328;
    family.lock = LockByte(kLb, kLockWriteE0);
    family.fuses = {Low(0xFF, 0x62), High(0xFF, 0xDF), Extended(0x01, 0xFF, 0x01)};
    return family;
}();
// The ATmega88PA/168PA/88A/168A: BOOTSZ1..0 and BOOTRST in the extended
// fuse (`xxxx xiii`).
constexpr Family kMega88 = [] {
    Family family = kMega328;
    family.fuses = {Low(0xFF, 0x62), High(0xFF, 0xDF), Extended(0x07, 0xF9, 0x07)};
    return family;
}();

// ATtiny13A: SPIEN 7, EESAVE 6 and CKDIV8 4 in the low fuse; SELFPRGEN,
// DWEN 3, BODLEVEL1..0, RSTDISBL 0 in the high fuse (the ATtiny13's
// tables †). Lock bit positions †.
constexpr Family kTiny13 = {.lock = LockByte(kLb, kLockWrite111),
                            .fuses = {Low(0xFF, 0x6A), High(0x1F, 0xFF), kNoFuse},
                            .spien = Bit(FuseByte::Low, 7),
                            .rstdisbl = Bit(FuseByte::High, 0),
                            .dwen = Bit(FuseByte::High, 3),
                            .eesave = Bit(FuseByte::Low, 6),
                            .clock = kTiny13Clock,
                            .bPollsReady = true,
                            .bLoadsExtendedAddress = false,
                            .nFlashWriteUs = 4500,
                            .nEepromWriteUs = 4000,
                            .nEraseUs = 9000,
                            .nFuseWriteUs = 4500};

// ATtiny25/45/85: RSTDISBL 7, DWEN 6, SPIEN 5, EESAVE 3 in the high fuse,
// SELFPRGEN (`xxxx xxxi`) in the extended. Lock bit positions †.
constexpr Family kTiny25 = {.lock = LockByte(kLb, kLockWrite111),
                            .fuses = {Low(0xFF, 0x62), High(0xFF, 0xDF), Extended(0x01, 0xFF, 0x01)},
                            .spien = kHigh5,
                            .rstdisbl = kHigh7,
                            .dwen = kHigh6,
                            .eesave = kHigh3,
                            .clock = kTiny25Clock,
                            .bPollsReady = true,
                            .bLoadsExtendedAddress = false,
                            .nFlashWriteUs = 4500,
                            .nEepromWriteUs = 4000,
                            .nEraseUs = 4000,
                            .nFuseWriteUs = 4500};
// ATtiny24A/44A/84A: the same fuses; its table writes the lock byte as
// `AC E0 00 data` and lists Load Extended Address. Lock bit positions †.
constexpr Family kTiny24 = [] {
    Family family = kTiny25;
    family.lock = LockByte(kLb, kLockWriteE0);
    family.clock = kTiny24Clock;
    family.bLoadsExtendedAddress = true;
    family.nEraseUs = 9000;
    return family;
}();

// ATmega8A: no RDY/BSY, no EEPROM pages, no extended fuse, no debugWIRE,
// no CKDIV8. Its waits are the ATmega8(L)'s †.
constexpr Family kMega8 = {.lock = LockByte(kLbBlb, kLockWrite111),
                           .fuses = {Low(0xFF, 0xE1), High(0xFF, 0xD9), kNoFuse},
                           .spien = kHigh5,
                           .rstdisbl = kHigh7,
                           .dwen = kNoBit,
                           .eesave = kHigh3,
                           .clock = kMega8Clock,
                           .bPollsReady = false,
                           .bLoadsExtendedAddress = false,
                           .nFlashWriteUs = 4500,
                           .nEepromWriteUs = 9000,
                           .nEraseUs = 9000,
                           .nFuseWriteUs = 4500};

// ATtiny26 †: PLLCK, CKOPT, SUT, CKSEL in the low fuse; RSTDISBL 4, SPIEN
// 3, EESAVE 2, BODLEVEL, BODEN in the high fuse, written in 5 bits
// (`AC A8 xx xxxi iiii`); the lock bits in byte 4 (`1111 11ii`), read as
// `xxxx xxoo`. Poll RDY/BSY not to be relied on †.
constexpr Family kTiny26 = {.lock = LockByte(kLb, kLockWrite111),
                            .fuses = {Low(0xFF, 0xE1), High(0x1F, 0xF7, 0x1F), kNoFuse},
                            .spien = Bit(FuseByte::High, 3),
                            .rstdisbl = Bit(FuseByte::High, 4),
                            .dwen = kNoBit,
                            .eesave = Bit(FuseByte::High, 2),
                            .clock = kTiny26Clock,
                            .bPollsReady = false,
                            .bLoadsExtendedAddress = false,
                            .nFlashWriteUs = 4500,
                            .nEepromWriteUs = 9000,
                            .nEraseUs = 9000,
                            .nFuseWriteUs = 4500};

// ATtiny261A/461A/861A: as the ATtiny25's fuses, `AC E0 00 data`.
constexpr Family kTiny261 = [] {
    Family family = kTiny25;
    family.lock = LockByte(kLb, kLockWriteE0);
    family.fuses = {Low(0xFF, 0x62), High(0xFF, 0xDF), Extended(0x01, 0xFF)};
    family.clock = kTiny261Clock;
    family.nEraseUs = 9000;
    return family;
}();

// ATmega8515/8535 †: the ATmega8A's instructions, without RSTDISBL (the
// high fuse's bit 7 is S8515C/S8535C).
constexpr Family kMega8515 = [] {
    Family family = kMega8;
    family.rstdisbl = kNoBit;
    return family;
}();

// ATmega16A/32A: OCDEN, JTAGEN, SPIEN, CKOPT, EESAVE, BOOTSZ, BOOTRST in
// the high fuse (†), RDY/BSY (the ATmega32A's †), EEPROM pages †.
constexpr Family kMega16 = [] {
    Family family = kMega8515;
    family.fuses = {Low(0xFF, 0xE1), High(0xFF, 0x99), kNoFuse};
    family.bPollsReady = true;
    return family;
}();
// ATmega64A/128A: M103C and WDTON in the extended fuse, written in 2 bits
// (`AC A4 xx xxxx xxii`), factory 0xFD †; no RDY/BSY, no EEPROM pages.
constexpr Family kMega64 = [] {
    Family family = kMega16;
    family.fuses[2] = Extended(0x03, 0xFD, 0x03);
    family.bPollsReady = false;
    return family;
}();

// ATmega162 †: CKDIV8 in the low fuse, M161C and BODLEVEL2..0 in bits 4..1
// of the extended fuse.
constexpr Family kMega162 = [] {
    Family family = kMega16;
    family.fuses = {Low(0xFF, 0x62), High(0xFF, 0x99), Extended(0x1E, 0xFF, 0x1E)};
    family.clock = kMega162Clock;
    return family;
}();

// ATmega644PA/1284P: the ATmega162's high fuse, BODLEVEL2..0 in the
// extended fuse, the ATmega328P's clocks, 8-byte EEPROM pages; t_WD_FUSE †.
constexpr Family kMega644 = [] {
    Family family = kMega162;
    family.fuses = {Low(0xFF, 0x62), High(0xFF, 0x99), Extended(0x07, 0xFF)};
    family.clock = kMega328Clock;
    family.nEepromWriteUs = 3600;
    return family;
}();
// ATmega2560 †: the only part that needs Load Extended Address; its waits
// are unconfirmed.
constexpr Family kMega2560 = [] {
    Family family = kMega644;
    family.bLoadsExtendedAddress = true;
    family.nEepromWriteUs = 9000;
    return family;
}();

// --- the AT90S parts: byte writes, no RDY/BSY, no calibration byte, the
// signature hidden in lock mode 3.

constexpr ChipFacts At90s(const char* pszName, Signature signature, UINT nFlashWords, UINT nEeprom, LockFacts lock,
                          std::array<BYTE, 2> flashBusy, std::array<BYTE, 2> eepromBusy, std::uint32_t nWriteUs,
                          std::uint32_t nEraseUs)
{
    return {.pszName = pszName,
            .signature = signature,
            .nFlashWords = nFlashWords,
            .nFlashPageWords = 0,
            .nEepromBytes = nEeprom,
            .nEepromPageBytes = 0,
            .nCalibrationBytes = 0,
            .bPollsReady = false,
            .bLoadsExtendedAddress = false,
            .lock = lock,
            .fuses = {},
            .spien = kNoBit,
            .rstdisbl = kNoBit,
            .dwen = kNoBit,
            .eesave = kNoBit,
            .clock = kBoardCrystal,
            .flashBusyReads = flashBusy,
            .eepromBusyReads = eepromBusy,
            .nFlashWriteUs = nWriteUs,
            .nEepromWriteUs = nWriteUs,
            .nEraseUs = nEraseUs,
            .nFuseWriteUs = 0,
            .bHidesSignatureWhenLocked = true};
}

// An AT90S fuse write's time is not among the facts: the 20 ms that are a
// safe wait for any write on these parts. Their lock writes take effect at
// once.
constexpr std::uint32_t kAt90sFuseWriteUs = 20000;

// The one fuse byte of the AT90S2323, AT90S2343 and AT90S8535: `AC 1011
// 111F` writes bit 0, the lock read `58` shows it with LB1 (bit 7), LB2
// (bit 6) and SPIEN (bit 5). Factory: SPIEN programmed †.
constexpr ChipFacts WithStartFuse(ChipFacts chip, BYTE byFactory)
{
    chip.lock = At90sLock(kLockWriteAt90sStrict, 7, 6);
    chip.fuses[0] = At90sFuse(0x58, {0xBE, 0xFE}, 0x21, byFactory);
    chip.spien = Bit(FuseByte::Low, 5);
    chip.nFuseWriteUs = kAt90sFuseWriteUs;
    return chip;
}

// The signatures of the AT90S parts and of the page-mode parts after them
// (but the ATmega328 and ATmega48A/88A/168A) were not seen in a data sheet
// †: Microchip's part description files give the same for every ATmega and
// ATtiny here, and cover no AT90S part.
constexpr auto kChips = std::to_array<ChipFacts>({
    // AT90S2313: data polling reads 0x7F from flash, 0x80 then 0x7F from
    // the EEPROM; its erase time is unconfirmed †.
    At90s("AT90S2313", {0x1E, 0x91, 0x01}, 1024, 128, At90sLock(kLockWriteAt90s), {0x7F, 0x7F}, {0x80, 0x7F}, 4000,
          10000),
    Paged("ATtiny2313", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 4, 2, kTiny2313),
    Paged("ATtiny2313A", {0x1E, 0x91, 0x0A}, 1024, 16, 128, 4, 2, kTiny2313A),
    Paged("ATtiny4313", {0x1E, 0x92, 0x0D}, 2048, 32, 256, 4, 2, kTiny2313A),
    Paged("ATmega328P", {0x1E, 0x95, 0x0F}, 16384, 64, 1024, 4, 1, kMega328),
    Paged("ATtiny13A", {0x1E, 0x90, 0x07}, 512, 16, 64, 4, 2, kTiny13),
    Paged("ATtiny25", {0x1E, 0x91, 0x08}, 1024, 16, 128, 4, 1, kTiny25),
    Paged("ATtiny45", {0x1E, 0x92, 0x06}, 2048, 32, 256, 4, 1, kTiny25),
    Paged("ATtiny85", {0x1E, 0x93, 0x0B}, 4096, 32, 512, 4, 1, kTiny25),
    Paged("ATtiny24A", {0x1E, 0x91, 0x0B}, 1024, 16, 128, 4, 1, kTiny24),
    Paged("ATtiny44A", {0x1E, 0x92, 0x07}, 2048, 32, 256, 4, 1, kTiny24),
    Paged("ATtiny84A", {0x1E, 0x93, 0x0C}, 4096, 32, 512, 4, 1, kTiny24),
    Paged("ATmega8A", {0x1E, 0x93, 0x07}, 4096, 32, 512, 0, 4, kMega8),
    // One calibration byte, as 8161D and DS40002011A describe it (9223F
    // gives two †).
    Paged("ATmega48PA", {0x1E, 0x92, 0x0A}, 2048, 32, 256, 4, 1, kMega48),
    Paged("ATmega88PA", {0x1E, 0x93, 0x0F}, 4096, 32, 512, 4, 1, kMega88),
    Paged("ATmega168PA", {0x1E, 0x94, 0x0B}, 8192, 64, 512, 4, 1, kMega88),
    Paged("ATmega48A", {0x1E, 0x92, 0x05}, 2048, 32, 256, 4, 1, kMega48),
    Paged("ATmega88A", {0x1E, 0x93, 0x0A}, 4096, 32, 512, 4, 1, kMega88),
    Paged("ATmega168A", {0x1E, 0x94, 0x06}, 8192, 64, 512, 4, 1, kMega88),
    // AT90S1200: no reliable echo †, RESET after a chip erase, SCK low for
    // more than 1 and high for more than 4 XTAL1 cycles; its fuses (SPIEN,
    // RCEN) only in parallel mode. Busy reads, waits †.
    [] {
        ChipFacts chip = At90s("AT90S1200", {0x1E, 0x90, 0x01}, 512, 64, At90sLock(kLockWriteAt90sStrict), {0xFF, 0xFF},
                               {0x00, 0xFF}, 4000, 20000);
        chip.bEchoesEnable = false;
        chip.bWantsResetAfterErase = true;
        chip.nSckLowCycles = 1;
        chip.nSckHighCycles = 4;
        return chip;
    }(),
    // AT90S2323: FSTRT, unprogrammed at the factory †; latched at power-up.
    [] {
        ChipFacts chip = WithStartFuse(
            At90s("AT90S2323", {0x1E, 0x91, 0x02}, 1024, 128, {}, {0xFF, 0xFF}, {0x00, 0xFF}, 9000, 20000), 0xDF);
        chip.bFusesLatchAtPowerUp = true;
        return chip;
    }(),
    // AT90S2343: RCEN in FSTRT's place, programmed at the factory †.
    [] {
        ChipFacts chip = WithStartFuse(
            At90s("AT90S2343", {0x1E, 0x91, 0x03}, 1024, 128, {}, {0xFF, 0xFF}, {0x00, 0xFF}, 9000, 20000), 0xDE);
        chip.clock = kAt90s2343Clock;
        chip.bFusesLatchAtPowerUp = true;
        return chip;
    }(),
    // AT90S4433: `AC 101i iiii` writes BODLEVEL, BODEN, CKSEL2..0 (which
    // only choose the start-up delay †), `50` reads them with SPIEN as
    // `xxS9 8765`; factory BODLEVEL, BODEN unprogrammed, CKSEL 010 †. `58`
    // reads the lock bits as `xxxx x21x`.
    [] {
        ChipFacts chip = At90s("AT90S4433", {0x1E, 0x92, 0x03}, 2048, 256, At90sLock(kLockWriteAt90sStrict, 1, 2),
                               {0xFF, 0xFF}, {0x00, 0xFF}, 9000, 20000);
        chip.fuses[0] = At90sFuse(0x50, {0xA0, 0xE0}, 0x3F, 0xDA);
        chip.spien = Bit(FuseByte::Low, 5);
        chip.nFuseWriteUs = kAt90sFuseWriteUs;
        return chip;
    }(),
    // AT90S8515: `AC 111x x21x` as the AT90S2313, data polling 0x7F and
    // 0x80, 0x7F †; no fuse instructions, no lock read.
    At90s("AT90S8515", {0x1E, 0x93, 0x01}, 4096, 512, At90sLock(kLockWriteAt90s), {0x7F, 0x7F}, {0x80, 0x7F}, 4000,
          20000),
    // AT90S8535: FSTRT as the AT90S2323's, latched as any fuse.
    WithStartFuse(At90s("AT90S8535", {0x1E, 0x93, 0x03}, 4096, 512, {}, {0xFF, 0xFF}, {0x00, 0xFF}, 9000, 20000), 0xDF),
    // The parallel-port-era page-mode parts, with the † fields of their
    // families above.
    Paged("ATtiny26", {0x1E, 0x91, 0x09}, 1024, 16, 128, 0, 4, kTiny26),
    Paged("ATtiny261A", {0x1E, 0x91, 0x0C}, 1024, 16, 128, 4, 1, kTiny261),
    Paged("ATtiny461A", {0x1E, 0x92, 0x08}, 2048, 32, 256, 4, 1, kTiny261),
    Paged("ATtiny861A", {0x1E, 0x93, 0x0D}, 4096, 32, 512, 4, 1, kTiny261),
    Paged("ATmega8515", {0x1E, 0x93, 0x06}, 4096, 32, 512, 0, 4, kMega8515),
    Paged("ATmega8535", {0x1E, 0x93, 0x08}, 4096, 32, 512, 0, 4, kMega8515),
    Paged("ATmega16A", {0x1E, 0x94, 0x03}, 8192, 64, 512, 4, 4, kMega16),
    Paged("ATmega32A", {0x1E, 0x95, 0x02}, 16384, 64, 1024, 4, 4, kMega16),
    Paged("ATmega64A", {0x1E, 0x96, 0x02}, 32768, 128, 2048, 0, 4, kMega64),
    Paged("ATmega128A", {0x1E, 0x97, 0x02}, 65536, 128, 4096, 0, 4, kMega64),
    Paged("ATmega162", {0x1E, 0x94, 0x04}, 8192, 64, 512, 4, 1, kMega162),
    Paged("ATmega644PA", {0x1E, 0x96, 0x0A}, 32768, 128, 2048, 8, 1, kMega644),
    Paged("ATmega1284P", {0x1E, 0x97, 0x05}, 65536, 128, 4096, 8, 1, kMega644),
    Paged("ATmega2560", {0x1E, 0x98, 0x01}, 131072, 128, 4096, 8, 1, kMega2560),
    // The ATmega328 is the ATmega328P but for its signature.
    Paged("ATmega328", {0x1E, 0x95, 0x14}, 16384, 64, 1024, 4, 1, kMega328),
});

bool SameName(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const ChipFacts> Chips() { return kChips; }

const ChipFacts& DesignChip() { return kChips.front(); }

const ChipFacts* FindChipByName(std::string_view name)
{
    for (const ChipFacts& chip : kChips) {
        if (SameName(chip.pszName, name))
            return &chip;
    }
    return nullptr;
}

unsigned ClockFieldValue(const ClockFuses& clock, BYTE byFuse)
{
    unsigned nValue = 0;
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((clock.byMask >> nBit) & 1U) != 0)
            nValue = (nValue << 1) | ((byFuse >> nBit) & 1U);
    }
    return nValue;
}

}  // namespace simulator
