// The port layer's exception: a system error code and the host's text for it.
#pragma once

#include "Object.h"

#include <string>

class CParallelException : public CException {
    DECLARE_DYNAMIC(CParallelException)

public:
    explicit CParallelException(DWORD dwError) : m_dwError(dwError) {}

    BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
    std::string GetErrorMessage() const;
    // The base dump, then "m_dwError = " and the code, with no line break.
    void Dump(CDumpContext& dc) const override;

    DWORD m_dwError;
};
