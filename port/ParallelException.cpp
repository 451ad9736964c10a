/*
 * Builds readable text from an error code and an optional detail in two layouts: a message with a
 * blank line between the two parts, and a terminal form with a port prefix and indented detail
 * lines.
 */
#include "ParallelException.h"

#include "Errors.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

IMPLEMENT_DYNAMIC(CParallelException, CException)

BOOL CParallelException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    assert(lpszError != nullptr && nMaxError > 0);
    if (pnHelpContext != nullptr)
        *pnHelpContext = 0;
    std::string strText;
    platform::GetSystemErrorText(m_dwError, strText);
    if (!m_strDetail.empty())
        strText += (strText.empty() ? "" : "\n\n") + m_strDetail;
    if (strText.empty()) {
        lpszError[0] = '\0';
        return FALSE;
    }
    // One byte is kept for the terminating null: a buffer of 16 receives at most 15 characters. A
    // size of 0 would wrap around here, hence the assertion.
    const size_t nCopy = std::min<size_t>(strText.size(), nMaxError - 1);
    std::memcpy(lpszError, strText.data(), nCopy);
    lpszError[nCopy] = '\0';
    return TRUE;
}

std::string CParallelException::GetErrorMessage() const
{
    std::vector<char> buffer(4096);
    GetErrorMessage(buffer.data(), static_cast<UINT>(buffer.size()));
    return buffer.data();
}

std::string CParallelException::PortText(int nPort) const
{
    std::string strText;
    if (!platform::GetSystemErrorText(m_dwError, strText))
        strText = "error " + std::to_string(m_dwError);
    strText = "LPT" + std::to_string(nPort) + ": " + strText;
    size_t nStart = 0;
    while (nStart < m_strDetail.size()) {
        // The last line has no line break, so min turns npos into the text's end. Empty lines are
        // skipped: "a\n\nb" yields two indented lines.
        const size_t nEnd = std::min(m_strDetail.find('\n', nStart), m_strDetail.size());
        if (nEnd > nStart)
            strText += "\n  " + m_strDetail.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
    }
    return strText;
}

void CParallelException::Dump(CDumpContext& dc) const
{
    CException::Dump(dc);
    dc << "m_dwError = " << m_dwError;
}
