/*
 * Resolves the part and programmer names of a command line against the tables Quorix holds. Part
 * names go to the parts table's own two lookups. A programmer id is tried against the fixed id
 * table, then the user's cable rows, then the built-in cables, and the first match decides. Either
 * lookup answers an unknown name through strError, with a list of what can be given.
 */
#include "ReferenceIds.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // With both ends given, std::equal compares lengths too, so "usb" does not match "usbasp". The
    // casts are needed because std::tolower is undefined for a negative char.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char chA, char chB) {
        return std::tolower(static_cast<unsigned char>(chA)) == std::tolower(static_cast<unsigned char>(chB));
    });
}

// A programmer id and what Quorix opens for it. Cables are found by their
// rows' names besides these.
struct ProgrammerId {
    const char* pszId;
    // For a cable: the row it is wired as.
    const char* pszCable;
    ProgrammerKind kind;
    bool bBootloader;
};

// A null cable leaves the default cable in place. A cable named here must be one that FindCable
// finds, as its result is dereferenced: "futurlec" opens the row "quorix".
constexpr ProgrammerId kProgrammerIds[] = {
    {"usbasp", nullptr, ProgrammerKind::Usbasp, false},
    {"usbasp-clone", nullptr, ProgrammerKind::Usbasp, false},
    {"usbtiny", nullptr, ProgrammerKind::Usbtiny, false},
    {"stk500v1", nullptr, ProgrammerKind::Arduino, false},
    {"avrisp", nullptr, ProgrammerKind::Arduino, false},
    {"arduino_as_isp", nullptr, ProgrammerKind::Arduino, false},
    {"stk500v2", nullptr, ProgrammerKind::Stk500v2, false},
    {"stk500", nullptr, ProgrammerKind::Stk500v2, false},
    {"avrispmkII", nullptr, ProgrammerKind::AvrispMk2, false},
    {"avrisp2", nullptr, ProgrammerKind::AvrispMk2, false},
    // The boards' own bootloaders: Uno, Nano, Pro Mini; the Mega 2560.
    {"arduino", nullptr, ProgrammerKind::Bootloader, true},
    {"wiring", nullptr, ProgrammerKind::Bootloader, true},
    // Quorix's own cable has the futurlec cable's pins.
    {"futurlec", "quorix", ProgrammerKind::Cable, false},
};

}  // namespace

std::vector<const PartInfo*> FindReferenceParts(std::string_view name, std::string& strError)
{
    std::vector<const PartInfo*> parts = FindPartsByName(name);
    // The second lookup counts only when the first found nothing, so no part is listed twice.
    if (const PartInfo* pOwn = FindPartByName(name); pOwn != nullptr && parts.empty())
        parts.push_back(pOwn);
    if (parts.empty())
        strError = "-p " + std::string(name) +
                   ": no part Quorix has; give its short id (m328p, t85, 2313) or its name (" + PartNames() + ")";
    return parts;
}

bool FindReferenceProgrammer(std::string_view id, const std::vector<CableInfo>& custom,
                             CReferenceProgrammer& programmer, std::string& strError)
{
    // The reset sets kind to Cable and bBootloader to false; the two cable branches below rely on
    // it, as they fill in the cable alone.
    programmer = {};
    programmer.strId = id;
    const auto* pId = std::find_if(std::begin(kProgrammerIds), std::end(kProgrammerIds),
                                   [&](const ProgrammerId& row) { return SameName(row.pszId, id); });
    if (pId != std::end(kProgrammerIds)) {
        programmer.kind = pId->kind;
        programmer.bBootloader = pId->bBootloader;
        if (pId->pszCable != nullptr)
            programmer.cable = *FindCable(pId->pszCable);
        return true;
    }
    // The user's own rows first, as the cable menu lists them.
    const auto pCustom =
        std::find_if(custom.begin(), custom.end(), [&](const CableInfo& cable) { return SameName(cable.strName, id); });
    // A user's row hides a built-in cable of the same name, but not an id of the fixed table,
    // which was searched before.
    if (pCustom != custom.end()) {
        programmer.cable = *pCustom;
        return true;
    }
    for (const CableInfo& cable : Cables()) {
        if (SameName(cable.strName, id)) {
            programmer.cable = cable;
            return true;
        }
    }
    std::string strIds;
    for (const ProgrammerId& row : kProgrammerIds)
        strIds.append(row.pszId).append(", ");
    for (const CableInfo& cable : Cables())
        strIds.append(cable.strName).append(", ");
    for (const CableInfo& cable : custom)
        strIds.append(cable.strName).append(", ");
    // Cuts the last ", "; the id table has rows, so the text is never shorter than that.
    strIds.resize(strIds.size() - 2);
    strError = "-c " + std::string(id) + ": Quorix has no such programmer (yet); it has: " + strIds;
    return false;
}
