#include "TimeLeft.h"

#include <cmath>
#include <cstdio>

void CTimeLeft::Start(int nLower, int nUpper, DWORD dwNow)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_dwStart = dwNow;
    m_nFirstPos.reset();
}

std::string CTimeLeft::Text(int nPos, DWORD dwNow)
{
    if (m_nUpper <= m_nLower)
        return {};
    // The rate is taken from the first work seen on: what the step spent
    // before it (its set-up, the first answer) is no measure of the rest.
    if (!m_nFirstPos) {
        if (nPos <= m_nLower)
            return {};
        m_nFirstPos = nPos;
        m_dwFirst = dwNow;
    }
    const double dSpan = static_cast<double>(m_nUpper) - m_nLower;
    const double dDone = (static_cast<double>(nPos) - *m_nFirstPos) / dSpan;
    const double dLeft = (static_cast<double>(m_nUpper) - nPos) / dSpan;
    const DWORD dwElapsed = dwNow - m_dwFirst;
    if (dwElapsed < kFirstEstimateMs || dDone * 100 < kFirstEstimatePercent || dLeft <= 0)
        return {};
    const auto nSeconds = static_cast<unsigned>(std::lround(dwElapsed * dLeft / dDone / 1000.0));
    char szText[32];
    std::snprintf(szText, sizeof szText, "%u:%02u left", nSeconds / 60, nSeconds % 60);
    return szText;
}
