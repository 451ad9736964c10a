/*
 * Puts a programmer's limits into words. Can maps an ability to its flag in the limits, and
 * CannotText builds the refusal from two phrase tables, one for what is missing and one for what
 * the way round does instead. FlashWriteEnd gives the writable end of the flash, which ReachText
 * words, and LimitsSummary joins the missing abilities in one line. It all works from the limits
 * passed in and keeps no state.
 */
#include "LimitTexts.h"

#include <cctype>
#include <cstdio>

namespace {

// What it cannot, as the sentence goes on after "cannot".
const char* WhatItCannot(Ability ability)
{
    // There is no default, so a compiler can warn when a new ability has no phrase here.
    // EepromReads leaves the switch for the final return, which gives the function a result on
    // every path.
    switch (ability) {
    case Ability::ChipErase:
        return "erase the chip: it erases each flash page as it writes it, and a page it does not write keeps what "
               "it held";
    case Ability::FuseWrites:
        return "write the fuses";
    case Ability::LockWrites:
        return "program the lock bits";
    case Ability::FuseReads:
        return "read the fuses as the chip holds them: what it would answer is no fuse value, so none is shown";
    case Ability::LockReads:
        return "read the lock bits as the chip holds them: what it would answer is no lock byte, so none is shown";
    case Ability::CalibrationReads:
        return "read the calibration bytes";
    case Ability::EepromWrites:
        return "write the EEPROM";
    case Ability::EepromReads:
        break;
    }
    return "read the EEPROM";
}

// What the way round does, as the sentence ends.
const char* WhatTheWayRoundDoes(Ability ability)
{
    switch (ability) {
    case Ability::ChipErase:
        return "erases the chip";
    case Ability::FuseWrites:
    case Ability::FuseReads:
        return "reaches the fuses";
    case Ability::LockWrites:
    case Ability::LockReads:
        return "reaches the lock bits";
    // "Them" is the calibration bytes named in the sentence before, so this phrase makes sense
    // only after WhatItCannot's.
    case Ability::CalibrationReads:
        return "reads them";
    case Ability::EepromWrites:
    case Ability::EepromReads:
        break;
    }
    return "reaches the EEPROM";
}

}  // namespace

bool Can(const ProgrammerLimits& limits, Ability ability)
{
    switch (ability) {
    case Ability::ChipErase:
        return limits.bChipErase;
    case Ability::FuseWrites:
    case Ability::LockWrites:
        return limits.bWritesFusesAndLocks;
    case Ability::FuseReads:
    case Ability::LockReads:
        return limits.bReadsFusesAndLocks;
    case Ability::CalibrationReads:
        return limits.bReadsCalibration;
    case Ability::EepromWrites:
        return limits.bWritesEeprom;
    case Ability::EepromReads:
        break;
    }
    return limits.bReadsEeprom;
}

std::string CannotText(const ProgrammerLimits& limits, Ability ability)
{
    // The flags are not looked at here: the caller asks Can first, or the text may deny something
    // the programmer does.
    std::string strText = limits.strWho + " cannot " + WhatItCannot(ability);
    const bool bEeprom = ability == Ability::EepromWrites || ability == Ability::EepromReads;
    if (bEeprom && !limits.strEepromWhy.empty())
        strText += ": " + limits.strEepromWhy;
    // The way round is stored as it reads in mid-sentence, so a copy gets its capital here. The
    // test for empty makes strWay[0] a real character, and the cast is needed because toupper is
    // undefined for negative values.
    if (!limits.strWayRound.empty()) {
        std::string strWay = limits.strWayRound;
        strWay[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strWay[0])));
        strText += ". " + strWay + " " + WhatTheWayRoundDoes(ability);
    }
    return strText + ".";
}

UINT FlashWriteEnd(const ProgrammerLimits& limits, UINT nFlashBytes)
{
    // The limit is the last writable byte, the result one past it: 0x7DFF in a flash of 0x8000
    // bytes gives 0x7E00. A limit at or above the flash size changes nothing, and comparing before
    // adding 1 keeps the sum from overflowing.
    return limits.nLastFlashByte && *limits.nLastFlashByte < nFlashBytes ? *limits.nLastFlashByte + 1 : nFlashBytes;
}

std::string ReachText(const ProgrammerLimits& limits, UINT nFlashBytes)
{
    const UINT nEnd = FlashWriteEnd(limits, nFlashBytes);
    char szText[96];
    std::snprintf(szText, sizeof szText, " writes flash up to 0x%04X (%u bytes); what lies above is its own", nEnd - 1,
                  nEnd);
    return limits.strWho + szText;
}

std::string LimitsSummary(const ProgrammerLimits& limits)
{
    std::string strText;
    const auto add = [&strText](bool bCan, const char* pszItem) {
        if (!bCan)
            strText += (strText.empty() ? "" : ", ") + std::string(pszItem);
    };
    add(limits.bChipErase, "no chip erase (each page is erased as it is written)");
    add(limits.bWritesFusesAndLocks, "no fuse or lock bit writes");
    add(limits.bReadsFusesAndLocks, "no fuse or lock bit reads (its answers would not be the chip's)");
    add(limits.bReadsCalibration, "no calibration reads");
    // Without EEPROM reads the next item says "no EEPROM", which covers writes too, so this one
    // appears only when reading works and writing does not.
    add(limits.bWritesEeprom || !limits.bReadsEeprom, "no EEPROM writes");
    add(limits.bReadsEeprom, "no EEPROM");
    if (strText.empty())
        return strText;
    return strText + (limits.strWayRound.empty() ? "" : ": " + limits.strWayRound + " does these");
}
