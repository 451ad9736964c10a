/*
 * Turns fuse and lock values into phrases for a user and keeps nothing between calls. A bit's line
 * comes from a fixed table searched by name. The clock text starts from one clock-select value,
 * which is tested against the sets of values in the part's row until one claims it, so the order
 * of the tests decides the wording. A resulting frequency is worked out only for an internal
 * oscillator, because the row holds a speed for that kind alone.
 */
#include "FuseMeaning.h"

#include "ChipProtection.h"
#include "ChipReport.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Each bit by the name the parts table gives it, and what programming it
// (0) does.
constexpr std::pair<std::string_view, std::string_view> kMeanings[] = {
    {"CKDIV8", "divide the clock by 8"},
    {"CKOUT", "put the system clock out on the CLKO pin"},
    {"SUT1", "start-up time after power-up or reset (with SUT0)"},
    {"SUT0", "start-up time after power-up or reset (with SUT1)"},
    {"CKSEL3", "clock source select (with the other CKSEL bits)"},
    {"CKSEL2", "clock source select (with the other CKSEL bits)"},
    {"CKSEL1", "clock source select (with the other CKSEL bits)"},
    {"CKSEL0", "clock source select (with the other CKSEL bits)"},
    {"DWEN", "debugWIRE on the RESET pin: this cable can no longer program the chip"},
    {"EESAVE", "keep the EEPROM through a chip erase"},
    {"SPIEN", "serial programming enabled: this cable can reach the chip"},
    {"WDTON", "watchdog timer always on"},
    {"BODLEVEL2", "brown-out detection level (with the other BODLEVEL bits)"},
    {"BODLEVEL1", "brown-out detection level (with the other BODLEVEL bits)"},
    {"BODLEVEL0", "brown-out detection level (with the other BODLEVEL bits)"},
    {"BODLEVEL", "brown-out detection at the higher of its two levels"},
    {"BODEN", "brown-out detection enabled"},
    {"RSTDISBL", "RESET becomes an I/O pin: only a high-voltage programmer reaches the chip then"},
    {"SELFPRGEN", "the program may write its own flash (SPM)"},
    {"BOOTSZ1", "boot loader section size (with BOOTSZ0)"},
    {"BOOTSZ0", "boot loader section size (with BOOTSZ1)"},
    {"BOOTRST", "reset starts the boot loader, not address 0"},
    {"OCDEN", "on-chip debugging through JTAG enabled"},
    {"JTAGEN", "JTAG interface enabled"},
    {"CKOPT", "oscillator options: full-swing crystal amplifier, or internal capacitors"},
    {"S8515C", "AT90S8515 compatibility mode"},
    {"S8535C", "AT90S8535 compatibility mode"},
    {"M103C", "ATmega103 compatibility mode"},
    {"M161C", "ATmega161 compatibility mode"},
    {"PLLCK", "the PLL as the clock (with CKSEL 0001)"},
    {"FSTRT", "short start-up time, for a ceramic resonator or external clock"},
    {"RCEN", "run on the internal RC oscillator (unprogrammed: a clock on PB3)"},
    {"LB1", "no further programming of flash and EEPROM; the fuses are locked"},
    {"LB2", "with LB1: no reading of flash and EEPROM either"},
    {"BLB01", "SPM may not write the application section"},
    {"BLB02", "SPM may not write the application section, nor LPM in the boot section read it"},
    {"BLB11", "SPM may not write the boot loader section"},
    {"BLB12", "SPM may not write the boot loader section, nor LPM in the application section read it"},
};

// An internal clock of exactly this speed is worded as the PLL, any other as the RC oscillator.
// The speed alone tells them apart, so no RC oscillator in a part's row may have it.
constexpr std::uint32_t kPllKHz = 16000;

// For clocks the board provides: the fuses do not tell their speed, so the division is named
// without a resulting frequency.
std::string Divided(const PartInfo& part, const FuseBytes& fuses)
{
    return ClockDividedBy8(part, fuses) ? ", divided by 8" : "";
}

}  // namespace

// Compares the whole name, case included, so "BODLEVEL" and "BODLEVEL2" each find their own entry.
// The view returned points into string literals and stays valid for the whole run.
std::string_view BitMeaning(std::string_view name)
{
    const auto* pFound = std::find_if(std::begin(kMeanings), std::end(kMeanings),
                                      [name](const auto& meaning) { return meaning.first == name; });
    return pFound != std::end(kMeanings) ? pFound->second : std::string_view();
}

std::string ClockInWords(const PartInfo& part, const FuseBytes& fuses)
{
    const ClockSelect& clock = part.clock;
    // A part may have fuses and still no clock-select field; both cases leave here, before a
    // select value is worked out.
    if (!part.HasFuses() || clock.byMask == 0)
        return "the board's clock: no fuse selects it";
    const unsigned nSelect = ClockSelectValue(part, fuses);
    // Each word is a set of select values, bit n standing for value n: for nSelect 2, the word
    // 0x0004 shifted right by 2 leaves 1, a hit. Sixteen bits cover the values 0 to 15.
    const auto Has = [nSelect](std::uint16_t wValues) { return ((wValues >> nSelect) & 1U) != 0; };
    if (Has(clock.wRunsAlone)) {
        // The speeds are indexed by the same select value and kept in kHz, hence the factor 1000
        // for HzText: 8000 becomes 8000000.
        const std::uint32_t nKHz = clock.anInternalKHz[nSelect];
        std::string strOscillator = nKHz == kPllKHz ? "internal " + HzText(nKHz * 1000) + " PLL clock"
                                                    : "internal " + HzText(nKHz * 1000) + " RC oscillator";
        if (!ClockDividedBy8(part, fuses))
            return strOscillator;
        return strOscillator + ", divided by 8: " + HzText(FuseClockHz(part, fuses));
    }
    // Must come before the last return, which takes whatever is left: a reserved value would be
    // called a crystal there.
    if (Has(clock.wReserved))
        return "a value its data sheet reserves: the chip does not run on it";
    if (Has(clock.wExternalClock))
        return "an external clock signal on XTAL1/CLKI" + Divided(part, fuses);
    if (Has(clock.wLowFrequencyCrystal))
        return "a 32.768 kHz watch crystal on XTAL1-XTAL2" + Divided(part, fuses);
    if (Has(clock.wExternalRc))
        return "an external RC oscillator (a resistor to VCC, a capacitor on XTAL1)" + Divided(part, fuses);
    // No test stands behind this one: every value the sets above do not claim counts as a crystal.
    // A further kind of clock needs its own test before this line.
    return "a crystal or ceramic resonator on XTAL1-XTAL2" + Divided(part, fuses);
}

std::vector<LockLevel> LockLevels(const PartInfo& part, BYTE byLock)
{
    const BYTE byProgrammed = ProgrammedLockBits(part, byLock);
    const bool bLb2 = (byProgrammed & kLockBit2) != 0;
    const bool bLb1 = (byProgrammed & kLockBit1) != 0;
    // The three conditions exclude each other and cover all four combinations of the two bits, so
    // exactly one level is current. The last asks for LB2 only, so LB2 without LB1 counts as the
    // strongest level too.
    return {
        {"none", "nothing: flash, EEPROM and fuses are read and written freely", !bLb1 && !bLb2},
        {"LB1", "further programming of flash and EEPROM, and any change of the fuses", bLb1 && !bLb2},
        {"LB1 and LB2", "programming and reading of flash and EEPROM, and any change of the fuses", bLb2},
    };
}
