#include "Errors.h"

#include <cstring>
#include <utility>

namespace platform {

namespace {
thread_local DWORD t_dwLastError = 0;
thread_local std::string t_strLastErrorDetail;
}  // namespace

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwError)
{
    t_dwLastError = dwError;
    t_strLastErrorDetail.clear();
}

void SetLastError(DWORD dwError, std::string strDetail)
{
    t_dwLastError = dwError;
    t_strLastErrorDetail = std::move(strDetail);
}

const std::string& GetLastErrorDetail() { return t_strLastErrorDetail; }

bool IsAccessDenied(DWORD dwError) { return dwError == EACCES || dwError == EPERM; }

bool GetSystemErrorText(DWORD dwError, std::string& text)
{
    // strerrordesc_np answers NULL for codes glibc has no text for, where
    // strerror would make up "Unknown error N".
    const char* pszText = dwError > 0x7fffffff ? nullptr : strerrordesc_np(static_cast<int>(dwError));
    if (pszText == nullptr) {
        text.clear();
        return false;
    }
    text = pszText;
    return true;
}

}  // namespace platform
