// A file that could not be opened or read: the file's name and the system
// error, reported in the framework's standard file error box, which names
// the file and the kind of error.
#pragma once

#include "Object.h"

#include <QString>

class CFileError : public CException {
    DECLARE_DYNAMIC(CFileError)

public:
    CFileError(QString strFileName, int nErrno) : m_strFileName(std::move(strFileName)), m_nErrno(nErrno) {}

    BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
    QString Message() const;

    QString m_strFileName;
    int m_nErrno;
};
