/*
 * Shows the progress of a running operation on a stream. Calls from the operation update the
 * status, range and position, and each such update ends in Draw, which rebuilds the line from that
 * state and writes it only in Redrawn mode. SetRange turns the latest status into the phase; until
 * then nothing is drawn. Finish wipes the line and ends the phase.
 */
#include "TerminalProgress.h"

#include "Machine.h"
#include "StopSignals.h"

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {
constexpr int kBarWidth = 24;
}

CTerminalProgress::CTerminalProgress(std::FILE* pStream, Mode mode) : m_pStream(pStream), m_mode(mode) {}

CTerminalProgress::Mode CTerminalProgress::ModeFor(std::FILE* pStream, bool bQuiet)
{
    if (bQuiet)
        return Mode::Quiet;
    return ::isatty(::fileno(pStream)) != 0 ? Mode::Redrawn : Mode::Lines;
}

void CTerminalProgress::SetStatus(const std::string& strText)
{
    m_strStatus = strText;
    Draw();
}

// Every operation sets its range once, right after its opening status: that
// status names the phase.
void CTerminalProgress::SetRange(short nLower, short nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    // Later status texts leave the phase name alone until the next SetRange; the time left is
    // counted from here too.
    m_strPhase = m_strStatus;
    m_dwPhaseStart = platform::CurrentMachine().GetTickCount();
    if (m_mode == Mode::Lines)
        std::fprintf(m_pStream, "%s...\n", m_strPhase.c_str());
    Draw();
}

void CTerminalProgress::SetStep(int nStep) { m_nStep = nStep; }

void CTerminalProgress::SetPos(int nPos)
{
    m_nPos = nPos;
    Draw();
}

void CTerminalProgress::StepIt()
{
    m_nPos += m_nStep;
    Draw();
}

void CTerminalProgress::Message(const std::string& /*strText*/)
{
    // The caller prints the failure itself, with the details it knows.
}

bool CTerminalProgress::StopRequested() { return StopSignal() != 0; }

void CTerminalProgress::Draw()
{
    if (m_mode != Mode::Redrawn || m_strPhase.empty())
        return;
    const int nSpan = std::max(1, m_nUpper - m_nLower);
    // The clamp keeps the filled part within 0 to kBarWidth; a position past the range would
    // otherwise make the count of dots negative, and huge once cast to size_t.
    const double dDone = std::clamp(static_cast<double>(m_nPos - m_nLower) / nSpan, 0.0, 1.0);
    const int nFilled = static_cast<int>(dDone * kBarWidth);
    std::string strBar(static_cast<size_t>(nFilled), '#');
    strBar.append(static_cast<size_t>(kBarWidth - nFilled), '.');
    std::string strLeft;
    const DWORD dwElapsed = platform::CurrentMachine().GetTickCount() - m_dwPhaseStart;
    if (dDone > 0.02 && dDone < 1.0) {
        // Assumes the rest runs at the pace so far: 10 s spent at 25% gives 10000 / 0.25 * 0.75 /
        // 1000 = 30, shown as 0:30 left.
        const auto nSeconds = static_cast<unsigned>(std::lround(dwElapsed / dDone * (1.0 - dDone) / 1000.0));
        char szLeft[32];
        std::snprintf(szLeft, sizeof szLeft, "  %u:%02u left", nSeconds / 60, nSeconds % 60);
        strLeft = szLeft;
    }
    char szLine[160];
    std::snprintf(szLine, sizeof szLine, "%-18s %3d%% [%s]%s", m_strPhase.c_str(), static_cast<int>(dDone * 100),
                  strBar.c_str(), strLeft.c_str());
    if (m_bLineShown && m_strShown == szLine)
        return;
    m_strShown = szLine;
    // The carriage return goes back to the line's start and the escape sequence erases what a
    // longer earlier line left behind. Without a newline, the flush is what makes it appear.
    std::fprintf(m_pStream, "\r%s\x1b[K", szLine);
    std::fflush(m_pStream);
    m_bLineShown = true;
}

void CTerminalProgress::Finish()
{
    if (m_bLineShown) {
        std::fputs("\r\x1b[K", m_pStream);
        std::fflush(m_pStream);
        m_bLineShown = false;
    }
    m_strPhase.clear();
}
