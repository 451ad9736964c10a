// What one run of quorix-cli works with, shared by the files that hold
// its commands: the port, link, session and progress, with the command's
// image.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "CliSession.h"
#include "ParallelPort.h"
#include "ProgrammingLink.h"
#include "TerminalProgress.h"

// The port, link, session and progress of one run, with the command's image.
class CCliSession::CContext {
public:
    CContext(const CCliSettings& settings, const CableInfo& cable, CTerminalProgress::Mode mode, std::FILE* pErr)
        : m_nDelayBit(settings.nDelayBit),
          m_nDelayByte(settings.nDelayByte),
          m_progress(pErr, mode),
          m_link(m_port, m_nDelayBit, m_nDelayByte),
          m_session(m_link, m_progress),
          m_operations(m_session, m_progress)
    {
        m_link.SetCable(cable);
    }

    UINT m_nDelayBit;
    UINT m_nDelayByte;
    CParallelPort m_port;
    CTerminalProgress m_progress;
    CProgrammingLink m_link;
    CChipSession m_session;
    CChipOperations m_operations;
    CMemoryImage m_image;
};
