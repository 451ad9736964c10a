// What one run of quorix-cli works with, shared by the files that hold
// its commands: the programmer, session and progress, with the command's
// image.
#pragma once

#include "ChipOperations.h"
#include "ChipSession.h"
#include "CliSession.h"
#include "FileImage.h"
#include "ProgrammerChoice.h"
#include "TerminalProgress.h"

#include <memory>
#include <utility>

// The programmer, session and progress of one run, with the command's image.
class CCliSession::CContext {
public:
    CContext(std::unique_ptr<CConnection> pConnection, CTerminalProgress::Mode mode, std::FILE* pErr)
        : m_pConnection(std::move(pConnection)),
          m_progress(pErr, mode),
          m_session(m_pConnection->Programmer(), m_progress),
          m_operations(m_session, m_progress)
    {
    }

    std::unique_ptr<CConnection> m_pConnection;
    CTerminalProgress m_progress;
    CChipSession m_session;
    CChipOperations m_operations;
    CMemoryImage m_image;
    // The whole file the image was taken from: auto writes an ELF's EEPROM
    // section too.
    CFileImage m_file;
};
