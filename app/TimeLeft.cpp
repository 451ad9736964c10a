#include "TimeLeft.h"

#include <cmath>
#include <cstdio>

void CTimeLeft::Start(int nLower, int nUpper, DWORD dwNow)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_dwStart = dwNow;
}

std::string CTimeLeft::Text(int nPos, DWORD dwNow) const
{
    if (m_nUpper <= m_nLower)
        return {};
    const double dDone = (static_cast<double>(nPos) - m_nLower) / (static_cast<double>(m_nUpper) - m_nLower);
    const DWORD dwElapsed = dwNow - m_dwStart;
    if (dwElapsed < kFirstEstimateMs || dDone * 100 < kFirstEstimatePercent || dDone >= 1.0)
        return {};
    const auto nSeconds = static_cast<unsigned>(std::lround(dwElapsed * (1.0 - dDone) / dDone / 1000.0));
    char szText[32];
    std::snprintf(szText, sizeof szText, "%u:%02u left", nSeconds / 60, nSeconds % 60);
    return szText;
}
