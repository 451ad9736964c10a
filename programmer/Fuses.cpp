#include "Fuses.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool IsIn(const FuseBit& bit, FuseByte byte) { return bit.bPresent && bit.byte == byte; }

bool Programmed(BYTE byValue, int nBit) { return ((byValue >> nBit) & 1) == 0; }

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
    for (int nBit = 7; nBit >= 0; --nBit) {
        if (((byMask >> nBit) & 1) != 0)
            nValue = (nValue << 1) | ((byValue >> nBit) & 1U);
    }
    return nValue;
}

}  // namespace

const char* FuseByteName(FuseByte byte)
{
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
        if (pszName != nullptr && Programmed(byValue, nBit))
            names.emplace_back(pszName);
    }
    return names;
}

std::vector<std::string> DangerousSettings(const PartInfo& part, FuseByte byte, BYTE byValue)
{
    std::vector<std::string> findings;
    if (IsIn(part.rstdisbl, byte) && Programmed(byValue, part.rstdisbl.nBit))
        findings.push_back("programs " + Where(part, part.rstdisbl) +
                           ": RESET becomes an I/O pin and only a high-voltage programmer can reach the chip again");
    if (IsIn(part.dwen, byte) && Programmed(byValue, part.dwen.nBit))
        findings.push_back("programs " + Where(part, part.dwen) +
                           ": RESET becomes the debugWIRE line and this cable can no longer program the chip");
    if (IsIn(part.spien, byte) && !Programmed(byValue, part.spien.nBit))
        findings.push_back("unprograms " + Where(part, part.spien) +
                           ": serial programming is switched off and this cable can no longer reach the chip");
    if (part.HasFuses() && part.clock.byte == byte) {
        const unsigned nSelect = FieldValue(byValue, part.clock.byMask);
        if (((part.clock.wRunsAlone >> nSelect) & 1U) == 0) {
            char szText[200];
            std::snprintf(szText, sizeof szText,
                          "sets the clock select bits (%s fuse, mask 0x%02X) to %u: not an internal oscillator, so "
                          "the chip stops unless a crystal or an external clock is on the board",
                          FuseByteName(byte), part.clock.byMask, nSelect);
            findings.emplace_back(szText);
        }
    }
    return findings;
}
