// Run-time loading of shared libraries (dlopen), shared by both machines.
#pragma once

#include "Machine.h"

#include <string>

namespace platform {

// Loads a library by path or by name on the loader's search path. Null, with
// the last error set to ERROR_FILE_NOT_FOUND, when it cannot be loaded.
LibraryHandle LoadSharedLibrary(const std::string& strPath);
// Null, with the last error set to ERROR_PROC_NOT_FOUND, when the library
// does not export that name.
void* FindSharedLibrarySymbol(LibraryHandle hLibrary, const char* pszName);
void UnloadSharedLibrary(LibraryHandle hLibrary);

}  // namespace platform
