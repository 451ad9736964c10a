#include "CliText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

std::string Format(const char* pszFormat, ...)
{
    va_list arguments;
    va_start(arguments, pszFormat);
    va_list copy;
    va_copy(copy, arguments);
    const int nLength = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string strText(static_cast<std::size_t>(std::max(nLength, 0)) + 1, '\0');
    std::vsnprintf(strText.data(), strText.size(), pszFormat, arguments);
    va_end(arguments);
    strText.pop_back();
    return strText;
}
