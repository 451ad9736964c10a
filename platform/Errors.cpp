#include "Errors.h"

#include <cstring>

namespace platform {

namespace {
thread_local DWORD t_dwLastError = 0;
}

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwError) { t_dwLastError = dwError; }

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
