/*
 * Turns an errno value and a file name into a readable sentence and copies it, in the local 8-bit
 * encoding, into a caller's buffer.
 */
#include "FileError.h"

#include <cerrno>
#include <cstring>

IMPLEMENT_DYNAMIC(CFileError, CException)

QString CFileError::Message() const
{
    // Codes that mean the same to a user share one sentence; the rest add the system's own text
    // from strerror.
    switch (m_nErrno) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("%1 was not found.").arg(m_strFileName);
    case EACCES:
    case EPERM:
        return QStringLiteral("Access to %1 was denied.").arg(m_strFileName);
    case EISDIR:
        return QStringLiteral("%1 is a folder, not a file.").arg(m_strFileName);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("%1 could not be opened because too many files are open.").arg(m_strFileName);
    case EIO:
        return QStringLiteral("A hardware I/O error was reported while accessing %1.").arg(m_strFileName);
    default:
        return QStringLiteral("An unexpected error occurred while accessing %1: %2.")
            .arg(m_strFileName, QString::fromLocal8Bit(std::strerror(m_nErrno)));
    }
}

BOOL CFileError::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    const QByteArray text = Message().toLocal8Bit();
    // nMaxError counts the terminating zero, so a buffer of 10 takes at most 9 bytes of text and a
    // longer message is cut.
    const size_t nCopy = std::min<size_t>(static_cast<size_t>(text.size()), nMaxError - 1);
    std::memcpy(lpszError, text.constData(), nCopy);
    lpszError[nCopy] = '\0';
    return TRUE;
}
