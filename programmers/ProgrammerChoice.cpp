#include "ProgrammerChoice.h"

#include "cable/ParallelCable.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<ProgrammerKind, const char*>, 1> kKinds = {{
    {ProgrammerKind::Cable, "cable"},
}};
}  // namespace

std::unique_ptr<CConnection> OpenProgrammer(const CProgrammerChoice& choice)
{
    switch (choice.kind) {
    case ProgrammerKind::Cable:
        return OpenParallelCable(choice);
    case ProgrammerKind::Usbasp:
    case ProgrammerKind::Arduino:
        break;
    }
    throw CProgrammerError(std::string("no ") + ProgrammerKindName(choice.kind) + " support in this build");
}

bool ParseProgrammerKind(std::string_view name, ProgrammerKind& kind)
{
    for (const auto& [candidate, pszName] : kKinds) {
        if (name == pszName) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

const char* ProgrammerKindName(ProgrammerKind kind)
{
    for (const auto& [candidate, pszName] : kKinds) {
        if (candidate == kind)
            return pszName;
    }
    return "programmer";
}
