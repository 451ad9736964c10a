/*
 * Wraps dlopen, dlsym and dlclose; a null result sets the last error, while success leaves it as
 * it was.
 */
#include "SharedLibrary.h"

#include "Errors.h"

#include <dlfcn.h>

namespace platform {

LibraryHandle LoadSharedLibrary(const std::string& strPath)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at its first call.
    LibraryHandle hLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (hLibrary == nullptr)
        SetLastError(ERROR_FILE_NOT_FOUND);
    return hLibrary;
}

void* FindSharedLibrarySymbol(LibraryHandle hLibrary, const char* pszName)
{
    void* pSymbol = dlsym(hLibrary, pszName);
    if (pSymbol == nullptr)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return pSymbol;
}

void UnloadSharedLibrary(LibraryHandle hLibrary) { dlclose(hLibrary); }

}  // namespace platform
