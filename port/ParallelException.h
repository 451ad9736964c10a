// The port layer's exception: a system error code and the host's text for it,
// followed by the words the platform or the port layer had for the failure:
// which device, what went wrong with it and what the user can do.
#pragma once

#include "Object.h"

#include <string>
#include <utility>

class CParallelException : public CException {
    DECLARE_DYNAMIC(CParallelException)

public:
    explicit CParallelException(DWORD dwError, std::string strDetail = {})
        : m_dwError(dwError), m_strDetail(std::move(strDetail))
    {
    }

    BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
    std::string GetErrorMessage() const;
    // For a terminal: "LPTn: " and the system's text, then the words on
    // what to do, each on its own indented line. Every program that reports
    // a port it could not use says it this way.
    std::string PortText(int nPort) const;
    // The base dump, then "m_dwError = " and the code, with no line break.
    void Dump(CDumpContext& dc) const override;

    DWORD m_dwError;
    // Empty when there is nothing to say beyond the system's text.
    std::string m_strDetail;
};
