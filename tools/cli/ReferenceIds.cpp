#include "ReferenceIds.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char chA, char chB) {
        return std::tolower(static_cast<unsigned char>(chA)) == std::tolower(static_cast<unsigned char>(chB));
    });
}

// A short id, the full name it stands for, and the row of Quorix's parts
// table that programs it (null: none yet). A name that differs from its
// row's only by a suffix that does not change programming has that row's
// signature and finds it.
struct PartId {
    const char* pszId;
    const char* pszName;
    const char* pszRow;
};

constexpr PartId kPartIds[] = {
    {"1200", "AT90S1200", "AT90S1200"},
    {"2313", "AT90S2313", "AT90S2313"},
    {"2343", "AT90S2343", "AT90S2343"},
    {"4433", "AT90S4433", "AT90S4433"},
    {"8515", "AT90S8515", "AT90S8515"},
    {"8535", "AT90S8535", "AT90S8535"},
    {"t13", "ATtiny13", "ATtiny13A"},
    {"t13a", "ATtiny13A", "ATtiny13A"},
    {"t2313", "ATtiny2313", "ATtiny2313"},
    {"t2313a", "ATtiny2313A", "ATtiny2313A"},
    {"t4313", "ATtiny4313", "ATtiny4313"},
    {"t25", "ATtiny25", "ATtiny25"},
    {"t45", "ATtiny45", "ATtiny45"},
    {"t85", "ATtiny85", "ATtiny85"},
    {"t24", "ATtiny24", "ATtiny24A"},
    {"t44", "ATtiny44", "ATtiny44A"},
    {"t84", "ATtiny84", "ATtiny84A"},
    {"t24a", "ATtiny24A", "ATtiny24A"},
    {"t44a", "ATtiny44A", "ATtiny44A"},
    {"t84a", "ATtiny84A", "ATtiny84A"},
    {"t26", "ATtiny26", "ATtiny26"},
    {"t261", "ATtiny261", "ATtiny261A"},
    {"t461", "ATtiny461", "ATtiny461A"},
    {"t861", "ATtiny861", "ATtiny861A"},
    {"t261a", "ATtiny261A", "ATtiny261A"},
    {"t461a", "ATtiny461A", "ATtiny461A"},
    {"t861a", "ATtiny861A", "ATtiny861A"},
    {"m8", "ATmega8", "ATmega8A"},
    {"m8a", "ATmega8A", "ATmega8A"},
    {"m8515", "ATmega8515", "ATmega8515"},
    {"m8535", "ATmega8535", "ATmega8535"},
    {"m16", "ATmega16", "ATmega16A"},
    {"m16a", "ATmega16A", "ATmega16A"},
    {"m32", "ATmega32", "ATmega32A"},
    {"m32a", "ATmega32A", "ATmega32A"},
    {"m64", "ATmega64", "ATmega64A"},
    {"m64a", "ATmega64A", "ATmega64A"},
    {"m128", "ATmega128", "ATmega128A"},
    {"m128a", "ATmega128A", "ATmega128A"},
    {"m162", "ATmega162", "ATmega162"},
    // The ATmega48/88/168 and their A versions answer with signatures of
    // their own, which Quorix has no rows for.
    {"m48", "ATmega48", nullptr},
    {"m48a", "ATmega48A", nullptr},
    {"m48pa", "ATmega48PA", "ATmega48PA"},
    {"m88", "ATmega88", nullptr},
    {"m88a", "ATmega88A", nullptr},
    {"m88pa", "ATmega88PA", "ATmega88PA"},
    {"m168", "ATmega168", nullptr},
    {"m168a", "ATmega168A", nullptr},
    {"m168pa", "ATmega168PA", "ATmega168PA"},
    {"m328", "ATmega328", "ATmega328"},
    {"m328p", "ATmega328P", "ATmega328P"},
    {"m644p", "ATmega644P", "ATmega644PA"},
    {"m644pa", "ATmega644PA", "ATmega644PA"},
    {"m1284", "ATmega1284", nullptr},
    {"m1284p", "ATmega1284P", "ATmega1284P"},
    {"m2560", "ATmega2560", "ATmega2560"},
};

// A programmer id and what Quorix opens for it. Cables are found by their
// rows' names besides these.
struct ProgrammerId {
    const char* pszId;
    // For a cable: the row it is wired as.
    const char* pszCable;
    ProgrammerKind kind;
    bool bBootloader;
};

constexpr ProgrammerId kProgrammerIds[] = {
    {"usbasp", nullptr, ProgrammerKind::Usbasp, false},
    {"usbasp-clone", nullptr, ProgrammerKind::Usbasp, false},
    {"stk500v1", nullptr, ProgrammerKind::Arduino, false},
    {"avrisp", nullptr, ProgrammerKind::Arduino, false},
    {"arduino_as_isp", nullptr, ProgrammerKind::Arduino, false},
    // Quorix's own cable has the futurlec cable's pins.
    {"futurlec", "quorix", ProgrammerKind::Cable, false},
};

}  // namespace

const PartInfo* FindReferencePart(std::string_view name, std::string& strError)
{
    const auto* pId = std::find_if(std::begin(kPartIds), std::end(kPartIds), [&](const PartId& id) {
        return SameName(id.pszId, name) || SameName(id.pszName, name);
    });
    if (pId != std::end(kPartIds) && pId->pszRow == nullptr) {
        strError = std::string("-p ") + std::string(name) + ": the " + pId->pszName +
                   " has a signature of its own, and Quorix has no row for it yet ('quorix-cli parts' lists those "
                   "it has)";
        return nullptr;
    }
    const PartInfo* pPart = FindPartByName(pId != std::end(kPartIds) ? std::string_view(pId->pszRow) : name);
    if (pPart == nullptr)
        strError = "-p " + std::string(name) + ": no such part; give its short id (m328p, t85, 2313) or its name (" +
                   PartNames() + ")";
    return pPart;
}

bool FindReferenceProgrammer(std::string_view id, const std::vector<CableInfo>& custom,
                             CReferenceProgrammer& programmer, std::string& strError)
{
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
    strIds.resize(strIds.size() - 2);
    strError = "-c " + std::string(id) + ": Quorix has no such programmer (yet); it has: " + strIds;
    return false;
}
