// The ids of the reference command line (the one build tools pass to a
// programmer): its part ids (m328p, t85, 2313, found by the parts table's
// own short ids and names), and its programmer ids (usbasp, stk500v1,
// ponyser, ...), each a row saying what Quorix opens for it. Adding a programmer is one
// row; an id without a row is refused by name with the list of those
// Quorix has.
#pragma once

#include "Cables.h"
#include "Parts.h"
#include "ProgrammerChoice.h"

#include <string>
#include <string_view>
#include <vector>

// The parts -p names, by short id or name in any case, as the parts table
// finds them: several where one id stands for parts told apart by their
// signatures ("2343"). Empty with strError when it names none.
std::vector<const PartInfo*> FindReferenceParts(std::string_view name, std::string& strError);

// What an id opens: the kind of programmer and, for a cable, its row.
struct CReferenceProgrammer {
    std::string strId;
    ProgrammerKind kind = ProgrammerKind::Cable;
    CableInfo cable = DefaultCable();
    // A bootloader erases each page as it writes it: no automatic erase.
    bool bBootloader = false;
    // A programmer with its own controller clocks SCK itself: -i means
    // nothing to it.
    bool BitBanged() const { return kind == ProgrammerKind::Cable; }
};

// The programmer -c names: an id of the table, a cable row (the user's own
// rows among them) by its name. False with strError naming the id and
// listing those Quorix has.
bool FindReferenceProgrammer(std::string_view id, const std::vector<CableInfo>& custom,
                             CReferenceProgrammer& programmer, std::string& strError);
