#include "ProgrammerChoice.h"

#include "arduino/ArduinoConnection.h"
#include "cable/ParallelCable.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<ProgrammerKind, const char*>, 2> kKinds = {{
    {ProgrammerKind::Cable, "cable"},
    {ProgrammerKind::Arduino, "arduino"},
}};
}  // namespace

std::unique_ptr<CConnection> OpenProgrammer(const CProgrammerChoice& choice)
{
    switch (choice.kind) {
    case ProgrammerKind::Cable:
        return OpenParallelCable(choice);
    case ProgrammerKind::Arduino:
        return OpenArduino(choice);
    case ProgrammerKind::Usbasp:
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
