// The device operations' progress on a terminal: on a terminal one line on
// standard error, redrawn in place with the phase, the percentage, a bar and
// the time left; elsewhere (a log, a pipe) one line per phase. Quiet shows
// nothing. Results and errors are the caller's to print, after Finish.
#pragma once

#include "ProgressSink.h"
#include "Types.h"

#include <cstdio>
#include <string>

class CTerminalProgress : public CProgressSink {
public:
    enum class Mode { Redrawn, Lines, Quiet };

    CTerminalProgress(std::FILE* pStream, Mode mode);
    // Redrawn when the stream is a terminal, else Lines; Quiet if asked.
    static Mode ModeFor(std::FILE* pStream, bool bQuiet);

    void SetStatus(const std::string& strText) override;
    void SetRange(short nLower, short nUpper) override;
    void SetStep(int nStep) override;
    void SetPos(int nPos) override;
    void StepIt() override;
    void Message(const std::string& strText) override;
    // True once a stop signal arrived.
    bool StopRequested() override;

    // The last status text: the phase a stop ended.
    const std::string& Status() const { return m_strStatus; }

    // Clears the redrawn line so that the next output starts clean.
    void Finish();

private:
    void Draw();

    std::FILE* m_pStream;
    Mode m_mode;
    std::string m_strStatus;
    std::string m_strPhase;
    int m_nLower = 0;
    int m_nUpper = 1;
    int m_nStep = 1;
    int m_nPos = 0;
    DWORD m_dwPhaseStart = 0;
    bool m_bLineShown = false;
    // What the terminal shows now: drawn again only when it would change.
    std::string m_strShown;
};
