/*
 * Judges a value meant for a fuse byte against the part's row and words what it finds; nothing
 * here writes to a chip or keeps state. The guards share one shape (part, byte, value, list of
 * findings), so RefusalText can run whichever it is given over a set of values. Each looks only at
 * bits that lie in the byte asked about, so a complete answer needs a call per fuse byte. A clock
 * value is sorted into one of three: runs alone (no finding), reserved (ReservedSettings) or needs
 * something on the board (ClockSettings).
 */
#include "Fuses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

namespace {

// Asked before a bit's value is tested: nBit means something only for a bit the part has, and only
// in that bit's own byte.
bool IsIn(const FuseBit& bit, FuseByte byte) { return bit.bPresent && bit.byte == byte; }

// Fuse logic is inverted: a 0 is programmed. For 0xDF, bit 5 is programmed and every other bit is
// not.
bool Programmed(BYTE byValue, int nBit) { return ((byValue >> nBit) & 1) == 0; }

// Gives text such as "SPIEN (high fuse bit 5)". A bit without a name shows as "?", since a null
// pointer must not reach %s.
std::string Where(const PartInfo& part, const FuseBit& bit)
{
    const char* pszName = part.Fuse(bit.byte).bitNames[static_cast<std::size_t>(bit.nBit)];
    char szText[96];
    std::snprintf(szText, sizeof szText, "%s (%s fuse bit %d)", pszName != nullptr ? pszName : "?",
                  FuseByteName(bit.byte), bit.nBit);
    return szText;
}

// The field's value, its bits gathered from wherever the mask has them.
unsigned FieldValue(BYTE byValue, BYTE byMask)
{
    unsigned nValue = 0;
    // Runs from the top bit down, so the highest masked bit ends up as the value's highest and
    // gaps in the mask close up. Mask 0x2C with value 0x24 takes bits 5, 3 and 2 as 1, 0, 1 and
    // gives 5. A zero mask gives 0.
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((byMask >> nBit) & 1) != 0)
            nValue = (nValue << 1) | ((byValue >> nBit) & 1U);
    }
    return nValue;
}

// Bit n of wValues stands for the field value n, so 0x0014 holds the values 2 and 4.
bool Has(std::uint16_t wValues, unsigned nValue) { return ((wValues >> nValue) & 1U) != 0; }

// "CKSEL3..0 (low fuse) to 0100": the field by its bits' names, the value
// in binary as the data sheets print it.
std::string ClockField(const PartInfo& part, unsigned nSelect)
{
    const ClockSelect& clock = part.clock;
    const FuseByteInfo& fuse = part.Fuse(clock.byte);
    int nTop = 7;
    // Finds the mask's highest and lowest set bits; the limits end both loops even for a zero
    // mask. Mask 0x0F gives 3 and 0, and with the top bit named CKSEL3 the field reads
    // "CKSEL3..0".
    while (nTop > 0 && ((clock.byMask >> nTop) & 1) == 0)
        --nTop;
    int nBottom = 0;
    while (nBottom < nTop && ((clock.byMask >> nBottom) & 1) == 0)
        ++nBottom;
    const char* pszTop = fuse.bitNames[static_cast<std::size_t>(nTop)];
    std::string strField = pszTop != nullptr ? pszTop : "CKSEL";
    if (nTop != nBottom)
        strField += ".." + std::to_string(nBottom);
    std::string strValue;
    // Leading zeros are kept so that the digits line up with the bits: the value 2 in a field from
    // bit 3 to bit 0 prints as 0010.
    for (int nBit = nTop - nBottom; nBit >= 0; --nBit)
        strValue += ((nSelect >> nBit) & 1U) != 0 ? '1' : '0';
    return strField + " (" + FuseByteName(clock.byte) + " fuse) to " + strValue;
}

// What a clock-select value that is no internal oscillator and not
// reserved needs on the board.
const char* BoardClockNeeded(const ClockSelect& clock, unsigned nSelect)
{
    if (Has(clock.wExternalClock, nSelect))
        return "the external clock: the chip then runs only on a clock signal fed into its clock input (XTAL1/CLKI, "
               "or PB3 where it has no crystal pins); a crystal or resonator does not run it";
    if (Has(clock.wLowFrequencyCrystal, nSelect))
        return "the low-frequency crystal oscillator: the chip then runs only with a 32.768 kHz watch crystal on "
               "XTAL1-XTAL2, and needs an SCK of a few kHz";
    if (Has(clock.wExternalRc, nSelect))
        return "the external RC oscillator: the chip then runs only with a resistor from XTAL1 to VCC and a "
               "capacitor from XTAL1 to ground";
    // Reached by elimination, without a test, so the caller must already have ruled out internal
    // oscillators and reserved values, as ClockSettings does.
    return "the crystal oscillator: the chip then runs only with a crystal or ceramic resonator on XTAL1-XTAL2";
}

}  // namespace

const char* FuseByteName(FuseByte byte)
{
    // Has no default label, so a compiler can warn when a new FuseByte is not handled; Extended
    // leaves the switch for the return below it.
    switch (byte) {
    case FuseByte::Low:
        return "low";
    case FuseByte::High:
        return "high";
    case FuseByte::Extended:
        break;
    }
    return "extended";
}

std::optional<FuseByte> ParseFuseByteName(const std::string& strName)
{
    std::string strLower = strName;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char beyond ASCII can be.
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (strLower == "low")
        return FuseByte::Low;
    if (strLower == "high")
        return FuseByte::High;
    if (strLower == "ext" || strLower == "extended")
        return FuseByte::Extended;
    return std::nullopt;
}

// Builds the mask from the names alone: a byte with names at bits 0 to 2 only gives 0x07.
BYTE ImplementedBits(const PartInfo& part, FuseByte byte)
{
    BYTE byMask = 0;
    const FuseByteInfo& fuse = part.Fuse(byte);
    for (int nBit = 0; nBit < 8; ++nBit) {
        if (fuse.bitNames[static_cast<std::size_t>(nBit)] != nullptr)
            byMask = static_cast<BYTE>(byMask | (1U << nBit));
    }
    return byMask;
}

std::vector<std::string> ProgrammedBits(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> names;
    const FuseByteInfo& fuse = part.Fuse(byte);
    for (int nBit = 7; nBit >= 0; --nBit) {
        const char* pszName = fuse.bitNames[static_cast<std::size_t>(nBit)];
        // An unnamed bit is passed over even when it reads 0, so bits the part does not have never
        // show up as programmed.
        if (pszName != nullptr && Programmed(byValue, nBit))
            names.emplace_back(pszName);
    }
    return names;
}

// Decides where an unprogrammed SPIEN is reported: CutOffSettings takes it when the write mask has
// the bit, ReservedSettings when it does not, so the two never both report it.
bool CarriesSpien(const PartInfo& part)
{
    return part.spien.bPresent && ((part.Fuse(part.spien.byte).byWriteMask >> part.spien.nBit) & 1) != 0;
}

std::vector<std::string> CutOffSettings(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> findings;
    if (IsIn(part.rstdisbl, byte) && Programmed(byValue, part.rstdisbl.nBit))
        findings.push_back("programs " + Where(part, part.rstdisbl) +
                           ": RESET becomes an I/O pin and only a high-voltage programmer can reach the chip again");
    if (IsIn(part.dwen, byte) && Programmed(byValue, part.dwen.nBit))
        findings.push_back("programs " + Where(part, part.dwen) +
                           ": RESET becomes the debugWIRE line and this cable can no longer program the chip");
    // The reverse of the two tests above: here the 1 is what cuts the chip off, as serial
    // programming needs SPIEN programmed.
    if (IsIn(part.spien, byte) && !Programmed(byValue, part.spien.nBit) && CarriesSpien(part))
        findings.push_back("unprograms " + Where(part, part.spien) +
                           ": serial programming is switched off and this cable can no longer reach the chip");
    return findings;
}

std::vector<std::string> ClockSettings(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> findings;
    // The mask test matters: without it, a part with no clock field would yield the value 0, match
    // none of the sets and be reported as needing a crystal.
    if (part.HasFuses() && part.clock.byte == byte && part.clock.byMask != 0) {
        const unsigned nSelect = FieldValue(byValue, part.clock.byMask);
        if (!Has(part.clock.wRunsAlone, nSelect) && !Has(part.clock.wReserved, nSelect))
            findings.push_back("sets " + ClockField(part, nSelect) + ", " + BoardClockNeeded(part.clock, nSelect));
    }
    return findings;
}

std::vector<std::string> DangerousSettings(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    // Cut-off findings come first, then the clock's. Reserved values are not among them, so a
    // caller must ask ReservedSettings separately.
    std::vector<std::string> findings = CutOffSettings(part, byte, byValue);
    for (std::string& strFinding : ClockSettings(part, byte, byValue))
        findings.push_back(std::move(strFinding));
    return findings;
}

std::vector<std::string> ReservedSettings(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> findings;
    // Where the serial write does not carry SPIEN, no value changes it.
    if (IsIn(part.spien, byte) && !Programmed(byValue, part.spien.nBit) && !CarriesSpien(part))
        findings.push_back("unprograms " + Where(part, part.spien) +
                           ", which serial programming cannot change: the chip keeps it programmed, so give it as 0");
    if (part.HasFuses() && part.clock.byte == byte) {
        const unsigned nSelect = FieldValue(byValue, part.clock.byMask);
        // ClockSettings skips exactly these values, so a reserved clock is never also described as
        // one the board could provide.
        if (Has(part.clock.wReserved, nSelect))
            findings.push_back("sets " + ClockField(part, nSelect) + ", which the " + part.pszName +
                               "'s data sheet reserves: the chip is not made to run on it, and nothing this cable "
                               "can give it brings it back");
    }
    return findings;
}

std::vector<std::string> NeededAfter(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> needs;
    if (IsIn(part.rstdisbl, byte) && Programmed(byValue, part.rstdisbl.nBit))
        needs.emplace_back("high-voltage programming, as RESET becomes an I/O pin");
    if (IsIn(part.dwen, byte) && Programmed(byValue, part.dwen.nBit))
        needs.emplace_back("a debugWIRE tool to switch debugWIRE off again, or high-voltage programming");
    if (IsIn(part.spien, byte) && !Programmed(byValue, part.spien.nBit))
        needs.emplace_back("high-voltage programming, as serial programming is switched off");
    // Asks the guard itself rather than repeating its conditions, so a clock need is named exactly
    // when ClockSettings has a finding. It also ensures that the part has a clock field in this
    // byte before the value is taken apart again.
    if (!ClockSettings(part, byte, byValue).empty()) {
        const unsigned nSelect = FieldValue(byValue, part.clock.byMask);
        const ClockSelect& clock = part.clock;
        // Same order as in BoardClockNeeded, with the crystal as what remains; a change to one
        // chain belongs in the other too, or the warning and the need would disagree.
        if (Has(clock.wExternalClock, nSelect))
            needs.emplace_back("an external clock signal on its clock input (XTAL1/CLKI)");
        else if (Has(clock.wLowFrequencyCrystal, nSelect))
            needs.emplace_back("a 32.768 kHz watch crystal on XTAL1-XTAL2, and an SCK of a few kHz");
        else if (Has(clock.wExternalRc, nSelect))
            needs.emplace_back("a resistor from XTAL1 to VCC and a capacitor from XTAL1 to ground");
        else
            needs.emplace_back("a crystal or ceramic resonator on XTAL1-XTAL2");
    }
    return needs;
}

// Runs pfnGuard once per byte, in the map's key order. A byte with two findings gets two lines,
// each repeating its name and value. pszHow must not be null, as it is appended to a string.
std::string RefusalText(const PartInfo& part, const std::map<FuseByte, BYTE>& values, FuseGuard pfnGuard,
                        const char* pszHow)
{
    std::string strText;
    for (const auto& [byte, byValue] : values) {
        for (const std::string& strFinding : pfnGuard(part, byte, byValue)) {
            char szValue[32];
            // The longest prefix, "extended" with two hex digits, takes 17 characters and fits the
            // buffer. The line break leads, so the first finding starts below the heading.
            std::snprintf(szValue, sizeof szValue, "\n  %s=0x%02X ", FuseByteName(byte), byValue);
            strText += szValue + strFinding;
        }
    }
    // The heading and pszHow are added only around findings, so an empty result can be tested as
    // "nothing to refuse".
    return strText.empty() ? strText : "refusing to write the fuses; nothing was written:" + strText + pszHow;
}
