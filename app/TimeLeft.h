// How long the phase under way still needs, from the work it has done so
// far: the rate of that work since its first step, on the machine's clock,
// applied to what is left of it. No estimate is given until there is one to give: before two
// seconds and a twentieth of the work have passed, a guess would be noise
// (a programmer that answers in bursts moves the clock in steps).
#pragma once

#include "Types.h"

#include <optional>
#include <string>

class CTimeLeft {
public:
    static constexpr DWORD kFirstEstimateMs = 2000;
    static constexpr int kFirstEstimatePercent = 5;

    // A phase starts at dwNow, its work counted from nLower to nUpper.
    void Start(int nLower, int nUpper, DWORD dwNow);
    // "0:17 left" once nPos of the work is done at dwNow; empty while
    // there is no estimate yet, and once the work is done.
    std::string Text(int nPos, DWORD dwNow);

private:
    int m_nLower = 0;
    int m_nUpper = 0;
    DWORD m_dwStart = 0;
    // The first work seen, and when.
    std::optional<int> m_nFirstPos;
    DWORD m_dwFirst = 0;
};
