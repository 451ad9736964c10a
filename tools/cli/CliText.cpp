#include "CliText.h"

std::string SlowerClockAdvice(ProgrammerKind kind, const char* pszSlowest)
{
    const CProgrammerKindInfo& info = ProgrammerKindInfo(kind);
    if (info.bSetsClock)
        return std::string("try ") + pszSlowest + ".";
    std::string strText = Format("the %s programmer's clock is fixed at %s, so take one whose clock goes lower (",
                                 info.pszName, HzText(info.nSlowestSckHz).c_str());
    for (const CProgrammerKindInfo& other : ProgrammerKinds()) {
        if (other.nSlowestSckHz != 0 && other.nSlowestSckHz < info.nSlowestSckHz)
            strText += std::string(other.pszName) + ", ";
    }
    strText.resize(strText.size() - 2);
    return strText + ").";
}

std::string ClockReachText(const PartInfo& part, const ClockReach& reach, ProgrammerKind kind)
{
    const CProgrammerKindInfo& info = ProgrammerKindInfo(kind);
    std::string strReaching;
    for (const char* pszName : reach.reaching)
        strReaching += (strReaching.empty() ? "" : ", ") + std::string(pszName);
    return Format(
        "%s would run at %s, which wants a serial clock of %s at most, and the %s programmer %s %s: only "
        "%s can reach it then",
        part.pszName, HzText(reach.nChipHz).c_str(), HzText(reach.nWantedSckHz).c_str(), info.pszName,
        info.bSetsClock ? "goes no slower than" : "clocks it at", HzText(info.nSlowestSckHz).c_str(),
        strReaching.c_str());
}
